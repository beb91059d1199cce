#pragma once

#include "base/error.h"
#include "collectors/eventlog/collector.h"
#include "collectors/filelog/collector.h"
#include "store/store.h"

namespace mervane_lib::engine {

// The collectors read where they stopped through these, each read made when the collector
// reaches the channel or file; the moves that come back with their batches are written with
// the functions below.
collectors::eventlog::EventBookmarkReader event_bookmark_reader(store::Store& store);
collectors::filelog::FileCursorReader file_cursor_reader(store::Store& store);
collectors::filelog::StoredCursorLister stored_cursor_lister(store::Store& store);

// Stores the batch's bookmark move, when it has one.
Status store_event_bookmark(store::Store& store, const collectors::eventlog::EventLogBatch& batch);

// Clears the ingest offsets of the sources the batch names, then stores its cursor moves.
Status store_file_cursor(store::Store& store, const collectors::filelog::FileLogBatch& batch);

}  // namespace mervane_lib::engine
