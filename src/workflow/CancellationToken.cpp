/*
 * Keeps one cancellation flag on the heap, so copies of a token all see the same request.
 */
#include "workflow/CancellationToken.h"

namespace talvessa {

CancellationToken::CancellationToken()
    : m_cancelled(std::make_shared<bool>(false))
{
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

} // namespace talvessa
