/*
 * Sorts a stored failure by rethrowing it and matching its type.
 */
#include "workflow/RecordFailure.h"

#include "database/BatchInsertError.h"
#include "platform/CancellationToken.h"

namespace talvessa {

JSONReadError recordFailure(qint64 line, const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError&) {
        throw;
    } catch (const BatchInsertError& error) {
        return JSONReadError::parseError(line + error.row(), error.errorDescription());
    } catch (...) {
        return JSONReadError::parseError(line, describeError(std::current_exception()));
    }
}

} // namespace talvessa
