"""Seeds issue rows into a data dir's database for CLI tests, written with sqlite3."""

import json
import os
import sqlite3


def db_path(data_dir):
    return os.path.join(data_dir, "mervane.db")


INSERT_ISSUE_SQL = (
    "INSERT INTO issues (id, fingerprint, title, summary, severity, category, occurrence_count, "
    "first_seen, last_seen, acknowledged, recommendations_json, evidence, source) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")


def issue_row(id, title, source, severity="warning", category="other", count=1,
              first_seen="2024-05-01T10:00:00+00:00", last_seen="2024-05-01T11:00:00+00:00",
              acknowledged=False, recommendations=(), evidence=None, summary="Something happened"):
    """The parameters of INSERT_ISSUE_SQL for one issue."""
    return (id, "fp-" + id, title, summary, severity, category, count, first_seen, last_seen,
            1 if acknowledged else 0, json.dumps(list(recommendations)), evidence, source)


def insert_issues(data_dir, rows):
    """Inserts many issue_row tuples in one transaction."""
    con = sqlite3.connect(db_path(data_dir))
    try:
        with con:
            con.executemany(INSERT_ISSUE_SQL, rows)
    finally:
        con.close()


def insert_issue(data_dir, *issue, **fields):
    """One issue, its fields as issue_row takes them."""
    insert_issues(data_dir, [issue_row(*issue, **fields)])


def acknowledged(data_dir, id):
    con = sqlite3.connect(db_path(data_dir))
    try:
        (flag,) = con.execute("SELECT acknowledged FROM issues WHERE id = ?", (id,)).fetchone()
        return bool(flag)
    finally:
        con.close()


def evidence(data_dir, id):
    con = sqlite3.connect(db_path(data_dir))
    try:
        (text,) = con.execute("SELECT evidence FROM issues WHERE id = ?", (id,)).fetchone()
        return text
    finally:
        con.close()
