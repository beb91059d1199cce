#include "logging/activity_log_hold.h"
#include "sqlite/transaction.h"
#include "store/store_state.h"

namespace mervane_lib::store {

Status Store::write_transaction(const std::function<Status()>& work) {
  std::lock_guard lock(state_->mutex);
  // Ends after the transaction, so the held-back entries are written once the lock is free.
  logging::ActivityLogHold hold;
  auto transaction = sqlite::WriteTransaction::begin(state_->db);
  if (!transaction) return std::move(transaction).error();
  if (Status done = work(); !done) return done;
  return transaction->commit();
}

}  // namespace mervane_lib::store
