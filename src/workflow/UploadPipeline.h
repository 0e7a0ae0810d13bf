#pragma once

#include "records/DemoType.h"
#include "workflow/UploadContext.h"
#include "workflow/UploadState.h"

#include <QCoro/QCoroTask>

namespace talvessa {

// One whole upload: find the data-set file, build the embedding client,
// create and empty the table, then store the file's records one by one.
// Returns the state the run ends in: completed(count), error(message), or
// idle when cancellation was requested. A failure inside a record becomes
// JSONReadError::parseError with the record's line; so does an embedding
// that is empty, not finite or of another length than the run's vectors. In
// fast mode the records go in batches (FastUploadPipeline.h); everything
// before them is the same.
QCoro::Task<UploadState> performUpload(DemoType type, UploadContext context);

} // namespace talvessa
