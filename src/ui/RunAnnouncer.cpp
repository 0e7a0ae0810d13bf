/*
 * Turns an upload model's signals into launcher progress and an end notification.
 * runActiveChanged() opens and closes a run, and stateChanged() reports progress in between, while
 * m_shownPercent is not negative.
 */
#include "ui/RunAnnouncer.h"

#include "workflow/UploadViewModel.h"

#include <QWidget>

namespace talvessa {

// The model is also the QObject parent, so it deletes this object and m_model needs no guard.
RunAnnouncer::RunAnnouncer(UploadViewModel* model, QWidget* window)
    : QObject(model)
    , m_model(model)
    , m_window(window)
    , m_notifications(QStringLiteral(TALVESSA_APP_ID))
    , m_launcher(QStringLiteral(TALVESSA_APP_ID))
{
    connect(model, &UploadViewModel::runActiveChanged, this, &RunAnnouncer::runActiveChanged);
    connect(model, &UploadViewModel::stateChanged, this, &RunAnnouncer::stateChanged);
}

void RunAnnouncer::runActiveChanged(bool active)
{
    if (active) {
        m_clock.start();
        m_shownPercent = 0;
        m_launcher.showProgress(0.0);
        return;
    }
    // From here stateChanged() returns early, so a late change cannot bring back the progress
    // removed below.
    m_shownPercent = -1;
    const bool longRun =
        m_clock.isValid() && std::chrono::milliseconds(m_clock.elapsed()) >= m_longRun;
    // An end without a new start then finds no valid clock and counts as no long run.
    m_clock.invalidate();
    const bool seen = m_window && m_window->isActiveWindow();
    if (longRun && !seen)
        announceEnd();
    m_launcher.showProgress(std::nullopt);
}

void RunAnnouncer::announceEnd()
{
    switch (m_model->state().kind()) {
    case UploadState::Kind::completed:
        m_notifications.notify(QStringLiteral("Upload finished"), m_model->displayedStatus());
        break;
    case UploadState::Kind::error:
        m_notifications.notify(QStringLiteral("Upload failed"), m_model->state().message());
        break;
    case UploadState::Kind::idle:
    case UploadState::Kind::uploading:
        break;
    }
}

void RunAnnouncer::stateChanged()
{
    const UploadState state = m_model->state();
    if (m_shownPercent < 0 || state.kind() != UploadState::Kind::uploading || state.total() <= 0)
        return;
    // Whole percents, rounded down: 1 of 200 gives 0, already shown at the start, and 2 of 200
    // gives 1.
    const int percent = int(100 * state.current() / state.total());
    if (percent == m_shownPercent)
        return;
    m_shownPercent = percent;
    m_launcher.showProgress(double(state.current()) / double(state.total()));
}

} // namespace talvessa
