#include "ui/ContentView.h"

#include "database/MySQLUploader.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "ui/ContrastColor.h"
#include "ui/Icons.h"
#include "ui/LinkLabel.h"
#include "ui/PickerSegment.h"
#include "ui/RunAnnouncer.h"
#include "ui/StatusScrollArea.h"
#include "ui/ToneLabel.h"
#include "ui/UnbrokenWord.h"
#include "workflow/DataSetTable.h"
#include "workflow/UploadViewModel.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QEvent>
#include <QFontDatabase>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPromise>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace talvessa {

namespace {

constexpr int progressScale = 1000;
constexpr int iconExtent = 48;
constexpr int statusIconExtent = 20;
constexpr int progressWidth = 300;
constexpr int leastWidth = 400;
constexpr int leastHeight = 300;
// The empty progress track against the window, on dark themes.
constexpr double minTrackContrast = 1.4;
constexpr int statusLines = 6;
// Lines of status the window keeps room for in every state.
constexpr int statusLinesKept = 3;
// Between the title and the lines under it.
constexpr int headingSpacing = 4;
constexpr std::chrono::milliseconds fadeDuration{300};
// What the eye follows; more redraws only slow the run down.
constexpr int refreshesPerSecond = 30;

// Never touches the view: it may be gone before the uploader is down.
QCoro::Task<void> shutDown(std::shared_ptr<MySQLUploader> uploader, QPromise<void> done)
{
    co_await uploader->shutdown();
    done.finish();
}

QFont captionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// Segments of one control: the selected one filled with the highlight, the
// focused one framed; palette roles keep both visible in light and dark.
const QString segmentStyle = QStringLiteral(
    "QToolButton { border: 1px solid palette(mid); background: palette(button);"
    " color: palette(button-text); padding: 4px 12px; }"
    "QToolButton:hover { background: palette(midlight); }"
    "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text);"
    " border-color: palette(highlight); font-weight: 600; }"
    "QToolButton:focus { border: 2px solid palette(highlight); }"
    "QToolButton:checked:focus { border: 2px solid palette(text); }"
    "QToolButton:disabled { color: palette(mid); }"
    "QToolButton#demoButtonQuora { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }"
    "QToolButton#demoButtonRAG { border-top-right-radius: 5px; "
    "border-bottom-right-radius: 5px; }");

QString segmentText(DemoType type)
{
    switch (type) {
    case DemoType::quora:
        return QStringLiteral("&Quora");
    case DemoType::curricula:
        return QStringLiteral("C&urricula");
    case DemoType::rag:
        return QStringLiteral("&RAG");
    }
    return rawValue(type);
}

} // namespace

ContentView::ContentView(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                         ResourceBundle resources, QWidget* parent, PreferenceStore* preferences)
    : QWidget(parent)
    , m_mySQLSettings(mySQLSettings)
    , m_ollamaSettings(ollamaSettings)
    , m_dataFolder(preferences, std::move(resources))
{
    setObjectName(QStringLiteral("contentView"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(20);
    column->addStretch(1);

    m_picker = buildPicker();
    column->addWidget(m_picker, 0, Qt::AlignHCenter);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("demoIcon"));
    // Its whole height, whatever else the column holds.
    m_icon->setFixedSize(iconExtent, iconExtent);
    column->addWidget(m_icon, 0, Qt::AlignHCenter);

    // The title with the lines that say where the rows go and where the
    // data comes from, close together as one element.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(headingSpacing);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.7);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    heading->addWidget(m_title, 0, Qt::AlignHCenter);
    m_target = new QLabel(this);
    m_target->setObjectName(QStringLiteral("targetLine"));
    m_target->setAlignment(Qt::AlignHCenter);
    m_target->setWordWrap(true);
    m_target->setTextFormat(Qt::RichText);
    m_target->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Another width may move the address's line break.
    m_target->installEventFilter(this);
    heading->addWidget(m_target);
    m_dataFolderLine = new QLabel(this);
    m_dataFolderLine->setObjectName(QStringLiteral("dataFolderLine"));
    m_dataFolderLine->setAlignment(Qt::AlignHCenter);
    m_dataFolderLine->setWordWrap(true);
    m_dataFolderLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_dataFolderLine->setFont(captionFont(font()));
    heading->addWidget(m_dataFolderLine);
    // How the table was filled, as its run records say.
    m_tableStatusLine = new QLabel(this);
    m_tableStatusLine->setObjectName(QStringLiteral("tableStatusLine"));
    m_tableStatusLine->setAlignment(Qt::AlignHCenter);
    m_tableStatusLine->setWordWrap(true);
    m_tableStatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_tableStatusLine->setFont(captionFont(font()));
    m_tableStatusLine->setVisible(false);
    heading->addWidget(m_tableStatusLine);
    column->addLayout(heading);

    column->addWidget(buildStatus());

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("progressBox"));
    m_progress->setFixedWidth(progressWidth);
    auto* progressLayout = new QVBoxLayout(m_progress);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    m_progressBar = new QProgressBar(m_progress);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setRange(0, progressScale);
    m_progressBar->setTextVisible(false);
    auto* progressLabel = new QLabel(QStringLiteral("Uploading to database..."), m_progress);
    progressLabel->setObjectName(QStringLiteral("progressLabel"));
    progressLabel->setFont(captionFont(font()));
    progressLayout->addWidget(m_progressBar);
    progressLayout->addWidget(progressLabel);
    column->addWidget(m_progress, 0, Qt::AlignHCenter);

    m_buttonRow = buildButtonRow();
    column->addWidget(m_buttonRow, 0, Qt::AlignHCenter);
    m_details = buildDetails();
    column->addWidget(m_details);
    m_roomForOtherStates = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    column->addSpacerItem(m_roomForOtherStates);
    column->addStretch(1);

    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(1000 / refreshesPerSecond);
    connect(m_refreshTimer, &QTimer::timeout, this, &ContentView::refresh);

    connect(&m_mySQLSettings, &MySQLSettings::isConfiguredChanged, this, [this] {
        refreshStartButton();
        if (m_viewModel && !m_viewModel->isRunActive())
            m_viewModel->refreshTableStatus(m_selectedDemo);
    });
    for (auto signal : {&MySQLSettings::hostChanged, &MySQLSettings::portChanged,
                        &MySQLSettings::databaseChanged}) {
        connect(&m_mySQLSettings, signal, this, &ContentView::refreshTarget);
        connect(&m_mySQLSettings, signal, this, [this] {
            if (m_viewModel && !m_viewModel->isRunActive())
                m_viewModel->refreshTableStatus(m_selectedDemo);
        });
    }
    for (auto signal : {&OllamaSettings::hostChanged, &OllamaSettings::portChanged,
                        &OllamaSettings::selectedModelChanged})
        connect(&m_ollamaSettings, signal, this, &ContentView::refreshStartButton);

    refreshColours();
    showProgressTrack();
    refresh();
}

ContentView::~ContentView()
{
    stopUploads();
}

QFuture<void> ContentView::stopUploads()
{
    QPromise<void> done;
    QFuture<void> future = done.future();
    done.start();
    if (!m_viewModel || m_stopped) {
        done.finish();
        return future;
    }
    m_stopped = true;
    // A run under way stops at once, abandoning its request or statement,
    // so the uploader's shutdown does not wait behind it.
    m_viewModel->disconnect(this);
    m_viewModel->reset();
    shutDown(m_viewModel->mysqlUploader(), std::move(done));
    return future;
}

QWidget* ContentView::buildPicker()
{
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("demoPicker"));
    picker->setAccessibleName(QStringLiteral("Data set"));
    picker->setMaximumWidth(250);
    picker->setStyleSheet(segmentStyle);
    // Faded out, it keeps its place: the column does not jump.
    QSizePolicy policy = picker->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    picker->setSizePolicy(policy);
    auto* layout = new QHBoxLayout(picker);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pickerGroup = new QButtonGroup(picker);
    m_pickerGroup->setExclusive(true);
    for (DemoType type : allDemoTypes) {
        auto* segment = new PickerSegment(picker);
        segment->setObjectName(QStringLiteral("demoButton") + rawValue(type));
        segment->setText(segmentText(type));
        segment->setToolTip(rawValue(type));
        segment->setChecked(type == m_selectedDemo);
        segment->setFocusPolicy(Qt::StrongFocus);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_pickerGroup->addButton(segment, int(type));
        layout->addWidget(segment);
    }
    connect(m_pickerGroup, &QButtonGroup::idClicked, this,
            [this](int id) { selectDemo(DemoType(id)); });

    m_pickerOpacity = new QGraphicsOpacityEffect(picker);
    m_pickerOpacity->setOpacity(0.0);
    picker->setGraphicsEffect(m_pickerOpacity);
    m_pickerFade = new QPropertyAnimation(m_pickerOpacity, "opacity", picker);
    m_pickerFade->setDuration(int(fadeDuration.count()));
    m_pickerFade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_pickerFade, &QPropertyAnimation::finished, picker, [this] {
        if (!m_pickerShown)
            m_picker->setVisible(false);
    });
    picker->setVisible(false);
    return picker;
}

QWidget* ContentView::buildStatus()
{
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("statusBox"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("statusContent"));
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_statusIcon = new QLabel(content);
    m_statusIcon->setObjectName(QStringLiteral("statusIcon"));
    m_statusIcon->setFixedSize(statusIconExtent, statusIconExtent);
    m_status = new QLabel(content);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // An error can be selected and copied (Ctrl+C, or the context menu).
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Reached with Tab too, not only by a click (a label's own default).
    m_status->setFocusPolicy(Qt::StrongFocus);
    // The icon stays next to the text, short or wrapped (fitStatusWidth).
    row->addStretch(1);
    row->addWidget(m_statusIcon, 0, Qt::AlignTop);
    row->addWidget(m_status, 0);
    row->addStretch(1);
    m_statusArea = new StatusScrollArea(content, statusLines, box);
    m_statusArea->setObjectName(QStringLiteral("statusArea"));
    layout->addWidget(m_statusArea);

    m_progressDetails = new QLabel(box);
    m_progressDetails->setObjectName(QStringLiteral("progressDetails"));
    m_progressDetails->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_progressDetails);
    return box;
}

QWidget* ContentView::buildButtonRow()
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("buttonRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto makeButton = [row, layout](const QString& name, const QString& text, bool prominent) {
        auto* button = new QPushButton(text, row);
        button->setObjectName(name);
        button->setDefault(prominent);
        layout->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    m_startButton =
        makeButton(QStringLiteral("startButton"), QStringLiteral("&Start Upload"), true);
    m_startButton->setIcon(Icons::upload());
    m_configureHint = new LinkLabel(QStringLiteral("Configure MySQL and Ollama in Settings"), row);
    m_configureHint->setObjectName(QStringLiteral("configureHint"));
    m_configureHint->setFont([this] {
        QFont font = captionFont(this->font());
        font.setUnderline(true);
        return font;
    }());
    m_configureHint->setToolTip(QStringLiteral("Open the settings window"));
    connect(m_configureHint, &LinkLabel::activated, this, &ContentView::settingsRequested);
    layout->addWidget(m_configureHint, 0, Qt::AlignVCenter);
    m_cancelButton = makeButton(QStringLiteral("cancelButton"), QStringLiteral("&Cancel"), false);
    m_uploadAgainButton =
        makeButton(QStringLiteral("uploadAgainButton"), QStringLiteral("Upload &Again"), true);
    m_uploadAgainButton->setIcon(Icons::upload());
    m_verifyButton =
        makeButton(QStringLiteral("verifyTableButton"), QStringLiteral("&Verify Table"), false);
    m_verifyButton->setToolTip(QStringLiteral("Check that the table serves search"));
    connect(m_verifyButton, &QPushButton::clicked, this, &ContentView::verifyRequested);
    m_tryAgainButton =
        makeButton(QStringLiteral("tryAgainButton"), QStringLiteral("Tr&y Again"), true);
    m_resumeButton = makeButton(QStringLiteral("resumeButton"), QString(), false);
    m_resumeButton->setToolTip(
        QStringLiteral("Continue the interrupted upload after the rows the table holds"));
    connect(m_resumeButton, &QPushButton::clicked, this, [this] {
        if (!m_viewModel)
            return;
        m_picker->setEnabled(false);
        m_viewModel->reset();
        m_viewModel->resumeUpload(m_selectedDemo);
        refresh();
    });

    connect(m_startButton, &QPushButton::clicked, this, [this] {
        if (!m_viewModel)
            return;
        // No other data set can be picked from here on, not even while the
        // picker fades out.
        m_picker->setEnabled(false);
        m_viewModel->startUpload(m_selectedDemo);
        refresh();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->reset();
    });
    connect(m_uploadAgainButton, &QPushButton::clicked, this, [this] {
        if (!m_viewModel)
            return;
        m_picker->setEnabled(false);
        m_viewModel->reset();
        m_viewModel->startUpload(m_selectedDemo);
        refresh();
    });
    connect(m_tryAgainButton, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->reset();
    });
    return row;
}

QWidget* ContentView::buildDetails()
{
    auto* details = new QWidget(this);
    details->setObjectName(QStringLiteral("details"));
    auto* layout = new QVBoxLayout(details);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_detailsButton = new QToolButton(details);
    m_detailsButton->setObjectName(QStringLiteral("detailsButton"));
    m_detailsButton->setText(QStringLiteral("&Details"));
    m_detailsButton->setCheckable(true);
    m_detailsButton->setAutoRaise(true);
    m_detailsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_detailsButton->setArrowType(Qt::RightArrow);
    m_detailsButton->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(m_detailsButton, 0, Qt::AlignLeft);

    m_detailsPanel = new QWidget(details);
    m_detailsPanel->setObjectName(QStringLiteral("detailsPanel"));
    auto* panel = new QVBoxLayout(m_detailsPanel);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(6);
    m_log = new QPlainTextEdit(m_detailsPanel);
    m_log->setObjectName(QStringLiteral("detailsLog"));
    m_log->setReadOnly(true);
    m_log->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_log->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_log->setMinimumHeight(140);
    // As many lines as the run's log keeps, plus its marker of dropped ones.
    m_log->setMaximumBlockCount(int(RunLog().limit()) + 1);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_log->setFont(mono);
    panel->addWidget(m_log);
    m_copyLogButton = new QPushButton(QStringLiteral("C&opy"), m_detailsPanel);
    m_copyLogButton->setObjectName(QStringLiteral("copyLogButton"));
    m_copyLogButton->setToolTip(QStringLiteral("Copy the whole log"));
    panel->addWidget(m_copyLogButton, 0, Qt::AlignRight);
    m_detailsPanel->setVisible(false);
    layout->addWidget(m_detailsPanel);

    connect(m_detailsButton, &QToolButton::toggled, this, [this](bool open) {
        m_detailsButton->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        QWidget* top = window();
        if (open)
            m_heightBeforeDetails = top->height();
        m_detailsPanel->setVisible(open);
        refreshLog();
        // Measured anew now, not when the posted layout request arrives.
        m_details->layout()->invalidate();
        m_details->updateGeometry();
        fitWindowToContent();
        // The room the log took is given back, unless the window fills
        // the screen or was made smaller meanwhile.
        const bool free = !(top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
        if (!open && free && m_heightBeforeDetails > 0 && top->height() > m_heightBeforeDetails)
            top->resize(top->width(), qMax(m_heightBeforeDetails, top->minimumHeight()));
        if (!open)
            m_heightBeforeDetails = 0;
    });
    connect(m_copyLogButton, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            QGuiApplication::clipboard()->setText(m_viewModel->runLog().text());
    });
    return details;
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_viewModel || m_stopped)
        return;
    m_viewModel =
        new UploadViewModel(m_mySQLSettings, m_ollamaSettings, m_dataFolder.resources(), this);
    new RunAnnouncer(m_viewModel, window());
    connect(m_viewModel, &UploadViewModel::stateChanged, this, &ContentView::scheduleRefresh);
    connect(m_viewModel, &UploadViewModel::runActiveChanged, this, [this](bool active) {
        // What the run left in the table, once it is over.
        if (!active)
            m_viewModel->refreshTableStatus(m_selectedDemo);
        refresh();
        Q_EMIT busyChanged(active);
    });
    connect(m_viewModel, &UploadViewModel::tableStatusChanged, this, &ContentView::refresh);
    connect(m_viewModel, &UploadViewModel::embeddingServersChanged, this, &ContentView::refresh);
    // Said before the run refills a table of other vectors: in view until
    // the run ends.
    connect(m_viewModel, &UploadViewModel::noticeGiven, this, [this](const QString& line) {
        m_notice = line;
        refreshTableStatus();
    });
    m_viewModel->refreshTableStatus(m_selectedDemo);
    connect(m_viewModel, &UploadViewModel::tableRowCountChanged, this, &ContentView::refreshTarget);
    connect(m_viewModel, &UploadViewModel::runLogCleared, this, &ContentView::refreshLog);
    connect(m_viewModel, &UploadViewModel::runLogChanged, this, [this] {
        if (m_detailsPanel->isVisible() && !m_refreshTimer->isActive())
            m_refreshTimer->start();
    });
    refresh();
}

void ContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Another width wraps the text into another number of lines.
    if (event->oldSize().width() != event->size().width()) {
        fitStatusWidth();
        QTimer::singleShot(0, this, &ContentView::fitWindowToContent);
    }
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target && event->type() == QEvent::Resize) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->oldSize().width() != resize->size().width())
            refreshTarget();
    }
    return QWidget::eventFilter(watched, event);
}

void ContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        refreshColours();
        showProgressTrack();
    }
    // Usable again, as when the demo's server has come up: what the table
    // holds may be readable now.
    if (event->type() == QEvent::EnabledChange && isEnabled() && m_viewModel
        && !m_viewModel->isRunActive())
        m_viewModel->refreshTableStatus(m_selectedDemo);
}

QSize ContentView::minimumSizeHint() const
{
    // At least the window's least size, more when the content needs it.
    return QWidget::minimumSizeHint().expandedTo(QSize(leastWidth, leastHeight));
}

int ContentView::progressPermille(const UploadState& state)
{
    const qint64 total = state.total();
    if (state.kind() != UploadState::Kind::uploading || total <= 0)
        return 0;
    // In floating point: current * scale could overflow for huge counts.
    const double fraction = double(state.current()) / double(total);
    return int(std::lround(qBound(0.0, fraction, 1.0) * progressScale));
}

std::optional<QString> ContentView::useDataFolder(const QString& path)
{
    if (m_viewModel && m_viewModel->isRunActive())
        return QStringLiteral("The data folder cannot change during an upload.");
    if (auto refused = m_dataFolder.useOwnFolder(path))
        return refused;
    if (m_viewModel) {
        m_viewModel->setResources(m_dataFolder.resources());
        m_viewModel->reset();
    }
    refresh();
    Q_EMIT dataFolderChanged();
    return std::nullopt;
}

void ContentView::useBuiltInData()
{
    if (m_viewModel && m_viewModel->isRunActive())
        return;
    m_dataFolder.useBuiltIn();
    if (m_viewModel) {
        m_viewModel->setResources(m_dataFolder.resources());
        m_viewModel->reset();
    }
    refresh();
    Q_EMIT dataFolderChanged();
}

ContentView::TargetText ContentView::targetText() const
{
    TargetText text;
    text.before = QStringLiteral("table %1 in database %2 on ")
                      .arg(dataSetTable(m_selectedDemo).tableName,
                           m_mySQLSettings.database().isEmpty() ? QStringLiteral("(not set)")
                                                                : m_mySQLSettings.database());
    text.address = QStringLiteral("%1:%2").arg(m_mySQLSettings.host()).arg(m_mySQLSettings.port());
    if (m_viewModel && m_viewModel->tableRowCount()) {
        const qint64 rows = *m_viewModel->tableRowCount();
        text.after = rows == 1 ? QStringLiteral(", which now holds 1 row")
                               : QStringLiteral(", which now holds %1 rows").arg(rows);
    }
    // What an automatic column type came to on this server.
    if (m_viewModel && m_mySQLSettings.vectorDialect() == VectorDialect::automatic) {
        const std::shared_ptr<MySQLUploader> uploader = m_viewModel->mysqlUploader();
        const std::optional<VectorDialect> resolved = uploader->resolvedVectorDialect();
        if (resolved && uploader->connectionSettings() == m_mySQLSettings.connectionSettings())
            text.after += QStringLiteral("; vector columns: ") + vectorColumnType(*resolved);
    }
    return text;
}

void ContentView::selectDemo(DemoType type)
{
    if (type == m_selectedDemo)
        return;
    m_selectedDemo = type;
    if (m_viewModel) {
        m_viewModel->reset();
        m_viewModel->refreshTableStatus(type);
    }
    refresh();
}

void ContentView::setPickerShown(bool shown)
{
    if (shown == m_pickerShown)
        return;
    m_pickerShown = shown;
    m_pickerFade->stop();
    m_pickerFade->setStartValue(m_pickerOpacity->opacity());
    m_pickerFade->setEndValue(shown ? 1.0 : 0.0);
    if (shown)
        m_picker->setVisible(true);
    m_pickerFade->start();
}

void ContentView::refreshTarget()
{
    // The address wraps as one word: a line break inside it misleads.
    const TargetText text = targetText();
    m_target->setText(withWordUnbroken(text.before, text.address, text.after, m_target->font(),
                                       m_target->contentsRect().width()));
    const std::optional<QString> own = m_dataFolder.ownFolder();
    m_dataFolderLine->setVisible(own.has_value());
    if (own)
        m_dataFolderLine->setText(QStringLiteral("Data sets from ")
                                  + QDir::toNativeSeparators(*own));
}

void ContentView::refreshColours()
{
    const QColor background = palette().color(QPalette::Window);
    const QColor dimmed = readableOn(palette().color(QPalette::PlaceholderText), background);
    setTextColour(m_target, dimmed);
    setTextColour(m_dataFolderLine, dimmed);
    setTextColour(m_tableStatusLine, dimmed);
    setTextColour(m_progressDetails, dimmed);
    setTextColour(m_configureHint, ToneLabel::colour(ToneLabel::Tone::warning, background));

    QColor status = dimmed;
    if (m_viewModel && !m_stopped) {
        switch (m_viewModel->state().kind()) {
        case UploadState::Kind::error:
            status = ToneLabel::colour(ToneLabel::Tone::error, background);
            break;
        case UploadState::Kind::completed:
            status = ToneLabel::colour(ToneLabel::Tone::success, background);
            break;
        default:
            break;
        }
    }
    setTextColour(m_status, status);
}

void ContentView::showProgressTrack()
{
    const QColor background = palette().color(QPalette::Window);
    // A dark theme may paint the empty track in nearly the window's own
    // colour, and the bar seems missing until it moves: lift it apart. The
    // theme's track is ours: the bar learns of a new palette after us.
    const QColor track = palette().color(QPalette::Base);
    QPalette own;
    own.setResolveMask(0);
    if (background.lightness() < 128 && contrastRatio(track, background) < minTrackContrast)
        own.setColor(QPalette::Base, readableOn(background, background, minTrackContrast));
    m_progressBar->setPalette(own);
}

void ContentView::fitStatusWidth()
{
    // A wrapped label asks for less width than its text needs on one line;
    // give it that width, or all there is.
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    int available = width() - margins.left() - margins.right();
    if (m_statusIcon->isVisibleTo(this))
        available -= m_statusIcon->width() + 8;
    const int oneLine = m_status->fontMetrics().horizontalAdvance(m_status->text()) + 2;
    // Wrapped text may need the scroll bar beside it.
    if (oneLine > available)
        available -= m_statusArea->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
    // Never below its longest word, which an explicit minimum would cut
    // off: the area scrolls sideways to it instead. Measured here: a
    // wrapped label's own minimum grows with the length of its text.
    int longestWord = 0;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString& word : m_status->text().split(spaces, Qt::SkipEmptyParts))
        longestWord = qMax(longestWord, m_status->fontMetrics().horizontalAdvance(word) + 2);
    m_status->setMinimumWidth(qMax(longestWord, qMin(oneLine, available)));
}

void ContentView::fitWindowToContent()
{
    // The window may not become so small that the layout squeezes the
    // status text or the icon: its minimum follows what the content needs,
    // and it grows when it is smaller now.
    QWidget* top = window();
    if (!top)
        return;
    // The layouts between the text and the window learn of its new size
    // only as their posted requests arrive: have them measure anew now.
    for (QWidget* widget = m_statusArea; widget && widget != top; widget = widget->parentWidget())
        widget->updateGeometry();
    if (const int room = roomForOtherStates(); room != m_roomForOtherStates->sizeHint().height()) {
        m_roomForOtherStates->changeSize(0, room, QSizePolicy::Fixed, QSizePolicy::Fixed);
        layout()->invalidate();
    }
    int needed = qMax(leastHeight, top->minimumSizeHint().height());
    // Wrapped lines (the target, the window's own lines above) need more
    // height the narrower the window is; the minimum above does not know.
    QWidget* holder = isWindow() ? this : parentWidget();
    if (QLayout* column = holder->layout(); column && column->hasHeightForWidth())
        needed = qMax(needed, column->totalHeightForWidth(holder->width()) + top->height()
                                  - holder->height());
    top->setMinimumHeight(needed);
    if (top->isVisible() && top->height() < needed)
        top->resize(top->width(), needed);
}

int ContentView::roomForOtherStates() const
{
    if (!m_viewModel || m_stopped)
        return 0;
    // A hidden widget takes neither its height nor the spacing before it.
    int room = 0;
    if (m_progress->isHidden())
        room += m_progress->sizeHint().height() + layout()->spacing();
    if (m_progressDetails->isHidden())
        room += m_progressDetails->fontMetrics().lineSpacing()
                + m_progressDetails->parentWidget()->layout()->spacing();
    // After a success the target line names the row count too: one more line.
    if (!m_viewModel->tableRowCount())
        room += m_target->fontMetrics().lineSpacing();
    // The table's line may take two lines, or be away until it is read.
    const int tableLine = 2 * m_tableStatusLine->fontMetrics().lineSpacing();
    if (m_tableStatusLine->isHidden())
        room += tableLine + headingSpacing;
    else if (m_tableStatusLine->width() > 0)
        room += qMax(0, tableLine - m_tableStatusLine->heightForWidth(m_tableStatusLine->width()));
    const int statusRoom = statusLinesKept * m_status->fontMetrics().lineSpacing();
    room += qMax(0, statusRoom - m_statusArea->minimumSizeHint().height());
    return room;
}

void ContentView::scheduleRefresh()
{
    if (!m_viewModel || m_stopped) {
        refresh();
        return;
    }
    const std::pair phase{m_viewModel->state().kind(), m_viewModel->isStarting()};
    if (phase != m_drawnPhase)
        refresh();
    else if (!m_refreshTimer->isActive())
        m_refreshTimer->start();
}

void ContentView::refreshLog()
{
    if (!m_viewModel || !m_detailsPanel->isVisible())
        return;
    const RunLog& log = m_viewModel->runLog();
    const qsizetype added = log.addedLines();
    if (added == m_logLinesShown)
        return;
    // After a new run began, or when lines went unseen while the view
    // was closed: the whole log anew.
    if (added < m_logLinesShown || log.droppedLines() > m_logLinesShown || m_logLinesShown == 0) {
        QString text = log.text();
        text.chop(1); // the last line's feed: the view ends with that line
        m_log->setPlainText(text);
    } else {
        m_log->appendPlainText(log.linesAfter(m_logLinesShown).join(u'\n'));
    }
    m_logLinesShown = added;
}

void ContentView::refresh()
{
    m_refreshTimer->stop();
    refreshLog();
    const int extent = iconExtent;
    m_icon->setPixmap(Icons::demoType(m_selectedDemo).pixmap(extent, extent));
    m_title->setText(rawValue(m_selectedDemo) + QStringLiteral(" Talvessa"));
    if (auto* segment = m_pickerGroup->button(int(m_selectedDemo)))
        segment->setChecked(true);
    refreshTarget();

    if (!m_viewModel || m_stopped) {
        setPickerShown(false);
        m_target->setVisible(false);
        m_statusArea->parentWidget()->setVisible(false);
        m_progress->setVisible(false);
        m_buttonRow->setVisible(false);
        m_details->setVisible(false);
        return;
    }

    const UploadState state = m_viewModel->state();
    const UploadState::Kind kind = state.kind();
    const bool uploading = kind == UploadState::Kind::uploading;
    const bool starting = m_viewModel->isStarting();
    m_drawnPhase = std::pair{kind, starting};
    setPickerShown(!uploading);
    // From the start until the run has ended no other data set is picked:
    // a pick would cancel the run.
    m_picker->setEnabled(!uploading && !m_viewModel->isRunActive());
    m_target->setVisible(true);

    m_status->setText(m_viewModel->displayedStatus());
    const bool failed = kind == UploadState::Kind::error;
    const bool succeeded = kind == UploadState::Kind::completed;
    m_statusIcon->setVisible(failed || succeeded);
    if (failed)
        m_statusIcon->setPixmap(Icons::uploadFailed().pixmap(statusIconExtent, statusIconExtent));
    else if (succeeded)
        m_statusIcon->setPixmap(
            Icons::uploadSucceeded().pixmap(statusIconExtent, statusIconExtent));
    // A long error reads best from the left edge.
    m_status->setAlignment((failed ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignTop);
    m_statusArea->parentWidget()->setVisible(true);
    fitStatusWidth();
    m_statusArea->contentChanged();
    m_statusArea->verticalScrollBar()->setValue(0);
    refreshColours();

    // After a failure, what the table holds now; during a run, its pace.
    const QString outcome = failed ? m_viewModel->tableOutcome() : QString();
    m_progressDetails->setVisible(uploading || !outcome.isEmpty());
    if (!outcome.isEmpty())
        m_progressDetails->setText(outcome);
    m_progress->setVisible(uploading);
    int percent = -1;
    if (uploading) {
        m_progressBar->setValue(progressPermille(state));
        const UploadRate::Estimate estimate = m_viewModel->progressEstimate();
        QString details = UploadRate::describe(estimate);
        if (const QString servers = m_viewModel->embeddingServersInUse(); !servers.isEmpty())
            details += QStringLiteral(" \u00b7 ") + servers;
        m_progressDetails->setText(details);
        percent = estimate.percent;
    }
    if (percent != m_lastPercent) {
        m_lastPercent = percent;
        Q_EMIT runPercentChanged(percent);
    }

    m_buttonRow->setVisible(true);
    // A button pressed from the keyboard that goes away hands the focus on
    // to the action that follows, not to whatever comes next in the chain.
    QWidget* focused = focusWidget();
    const bool focusOnAButton = focused && focused->parentWidget() == m_buttonRow;
    m_startButton->setVisible(kind == UploadState::Kind::idle && !starting);
    m_cancelButton->setVisible(uploading || starting);
    m_uploadAgainButton->setVisible(succeeded);
    m_verifyButton->setVisible(succeeded);
    m_tryAgainButton->setVisible(failed);
    refreshTableStatus();
    m_details->setVisible(true);
    refreshStartButton();
    if (focusOnAButton && !focused->isVisible()) {
        QWidget* next = uploading || starting ? m_cancelButton
                        : succeeded           ? m_uploadAgainButton
                        : failed              ? m_tryAgainButton
                                              : m_startButton;
        if (next->isVisible() && next->isEnabled())
            next->setFocus(Qt::OtherFocusReason);
    }
    fitWindowToContent();
}

void ContentView::refreshTableStatus()
{
    const std::optional<TableStatus>& status = m_viewModel->tableStatus();
    const bool runActive = m_viewModel->isRunActive();
    // Kept through a run, so the column does not jump; what it said before
    // the run is no longer so.
    if (!runActive)
        m_notice.clear();
    if (runActive && !m_tableStatusLine->isHidden())
        m_tableStatusLine->setText(
            m_notice.isEmpty()
                ? QStringLiteral("%1: upload under way").arg(dataSetTable(m_selectedDemo).tableName)
                : m_notice);
    else if (!runActive)
        m_tableStatusLine->setVisible(status.has_value());
    if (status && !runActive)
        m_tableStatusLine->setText(status->summary());
    const std::optional<UploadRun> open = status ? status->resumable() : std::nullopt;
    const bool idle = m_viewModel->state().kind() == UploadState::Kind::idle;
    const bool resumable = open && !runActive && status->rows < open->records;
    m_resumeButton->setVisible(
        resumable && (idle || m_viewModel->state().kind() == UploadState::Kind::error));
    if (resumable) {
        const QLocale locale;
        m_resumeButton->setText(
            QStringLiteral("Resu&me: %1 of %2 stored")
                .arg(locale.toString(status->rows), locale.toString(open->records)));
    }
    m_resumeButton->setEnabled(!runActive && m_mySQLSettings.isConfigured()
                               && m_ollamaSettings.isConfigured());
}

void ContentView::refreshStartButton()
{
    if (!m_viewModel || m_stopped)
        return;
    const bool idle = m_viewModel->state().kind() == UploadState::Kind::idle;
    const bool configured = m_mySQLSettings.isConfigured() && m_ollamaSettings.isConfigured();
    m_startButton->setEnabled(m_viewModel->canStartUpload());
    // The hint names what the user can fix; a cancelled run winding down
    // only keeps the button disabled for a moment.
    m_configureHint->setVisible(idle && !configured);
}

} // namespace talvessa
