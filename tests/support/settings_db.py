"""Reads and edits the settings row of a test data dir's database directly."""

import json
import os
import sqlite3

# A loopback target for data dirs: an empty list would be refilled with the public defaults
# when the store opens, and nothing listens on the discard port.
LOOPBACK_TARGET = {"url": "http://127.0.0.1:9/", "label": "Discard"}


def _database(data_dir):
    return os.path.join(data_dir, "mervane.db")


def stored_settings(data_dir):
    db = sqlite3.connect(_database(data_dir))
    try:
        (text,) = db.execute("SELECT json FROM settings WHERE id = 1").fetchone()
    finally:
        db.close()
    return json.loads(text)


def edit_settings(data_dir, change):
    """Calls change(settings) on the stored settings object and writes it back."""
    settings = stored_settings(data_dir)
    change(settings)
    db = sqlite3.connect(_database(data_dir))
    try:
        with db:
            db.execute("UPDATE settings SET json = ? WHERE id = 1", (json.dumps(settings),))
    finally:
        db.close()
