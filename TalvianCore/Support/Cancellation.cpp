/*
 * A flag behind a mutex: cancel sets it for good, isCancelled reads it, and check throws
 * OperationCancelled once set.
 */
#include "Cancellation.h"

#include "UserError.h"

namespace talvian {

void Cancellation::cancel() {
    std::lock_guard guard(lock_);
    value_ = true;
}

bool Cancellation::isCancelled() const {
    std::lock_guard guard(lock_);
    return value_;
}

void Cancellation::check() const {
    if (isCancelled()) throw OperationCancelled();
}

}  // namespace talvian
