#include "ui/ContentView.h"

#include "database/MySQLSettings.h"
#include "database/MySQLUploader.h"
#include "embedding/OllamaSettings.h"
#include "ui/Icons.h"
#include "workflow/UploadViewModel.h"

#include <QButtonGroup>
#include <QCoro/QCoroTask>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace talvessa {

namespace {

constexpr int progressScale = 1000;
constexpr int iconExtent = 48;
constexpr std::chrono::milliseconds fadeDuration{300};

QCoro::Task<void> shutDown(std::shared_ptr<MySQLUploader> uploader)
{
    co_await uploader->shutdown();
}

QFont captionFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

} // namespace

ContentView::ContentView(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                         ResourceBundle resources, QWidget* parent)
    : QWidget(parent)
    , m_mySQLSettings(mySQLSettings)
    , m_ollamaSettings(ollamaSettings)
    , m_resources(std::move(resources))
{
    setObjectName(QStringLiteral("contentView"));
    setMinimumSize(400, 300);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(40, 40, 40, 40);
    column->setSpacing(20);
    column->addStretch(1);

    m_picker = buildPicker();
    column->addWidget(m_picker, 0, Qt::AlignHCenter);

    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("demoIcon"));
    column->addWidget(m_icon, 0, Qt::AlignHCenter);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.7);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    column->addWidget(m_title, 0, Qt::AlignHCenter);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignHCenter);
    QPalette dimmed = m_status->palette();
    dimmed.setColor(QPalette::WindowText, dimmed.color(QPalette::PlaceholderText));
    m_status->setPalette(dimmed);
    column->addWidget(m_status);

    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("progressBox"));
    m_progress->setMaximumWidth(300);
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
    column->addStretch(1);

    connect(&m_mySQLSettings, &MySQLSettings::isConfiguredChanged, this,
            &ContentView::refreshStartButton);
    for (auto signal : {&OllamaSettings::hostChanged, &OllamaSettings::portChanged,
                        &OllamaSettings::selectedModelChanged})
        connect(&m_ollamaSettings, signal, this, &ContentView::refreshStartButton);

    refresh();
}

ContentView::~ContentView()
{
    if (!m_viewModel)
        return;
    // A run under way stops at once, abandoning its statement, so the
    // uploader's shutdown does not wait behind it.
    m_viewModel->disconnect(this);
    m_viewModel->reset();
    shutDown(m_viewModel->mysqlUploader());
}

QWidget* ContentView::buildPicker()
{
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("demoPicker"));
    picker->setMaximumWidth(250);
    auto* layout = new QHBoxLayout(picker);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pickerGroup = new QButtonGroup(picker);
    m_pickerGroup->setExclusive(true);
    for (DemoType type : allDemoTypes) {
        auto* segment = new QToolButton(picker);
        segment->setObjectName(QStringLiteral("demoButton") + rawValue(type));
        segment->setText(rawValue(type));
        segment->setCheckable(true);
        segment->setChecked(type == m_selectedDemo);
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
    m_startButton = makeButton(QStringLiteral("startButton"), QStringLiteral("Start Upload"), true);
    m_configureHint = new QLabel(QStringLiteral("Configure MySQL and Ollama in Settings"), row);
    m_configureHint->setObjectName(QStringLiteral("configureHint"));
    m_configureHint->setFont(captionFont(font()));
    m_configureHint->setStyleSheet(QStringLiteral("color: orange;"));
    layout->addWidget(m_configureHint, 0, Qt::AlignVCenter);
    m_cancelButton = makeButton(QStringLiteral("cancelButton"), QStringLiteral("Cancel"), false);
    m_uploadAgainButton =
        makeButton(QStringLiteral("uploadAgainButton"), QStringLiteral("Upload Again"), true);
    m_tryAgainButton =
        makeButton(QStringLiteral("tryAgainButton"), QStringLiteral("Try Again"), true);

    connect(m_startButton, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->startUpload(m_selectedDemo);
    });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->reset();
    });
    connect(m_uploadAgainButton, &QPushButton::clicked, this, [this] {
        if (!m_viewModel)
            return;
        m_viewModel->reset();
        m_viewModel->startUpload(m_selectedDemo);
    });
    connect(m_tryAgainButton, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->reset();
    });
    return row;
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_viewModel)
        return;
    m_viewModel = new UploadViewModel(m_mySQLSettings, m_ollamaSettings, m_resources, this);
    connect(m_viewModel, &UploadViewModel::stateChanged, this, &ContentView::refresh);
    connect(m_viewModel, &UploadViewModel::runActiveChanged, this,
            &ContentView::refreshStartButton);
    refresh();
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

void ContentView::selectDemo(DemoType type)
{
    if (type == m_selectedDemo)
        return;
    m_selectedDemo = type;
    if (m_viewModel)
        m_viewModel->reset();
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

void ContentView::refresh()
{
    const int extent = iconExtent;
    m_icon->setPixmap(Icons::demoType(m_selectedDemo).pixmap(extent, extent));
    m_title->setText(rawValue(m_selectedDemo) + QStringLiteral(" Talvessa"));
    if (auto* segment = m_pickerGroup->button(int(m_selectedDemo)))
        segment->setChecked(true);

    if (!m_viewModel) {
        setPickerShown(false);
        m_status->setVisible(false);
        m_progress->setVisible(false);
        m_buttonRow->setVisible(false);
        return;
    }

    const UploadState state = m_viewModel->state();
    const UploadState::Kind kind = state.kind();
    setPickerShown(kind != UploadState::Kind::uploading);
    m_status->setText(m_viewModel->statusMessage());
    m_status->setVisible(true);

    m_progress->setVisible(kind == UploadState::Kind::uploading);
    if (kind == UploadState::Kind::uploading)
        m_progressBar->setValue(progressPermille(state));

    m_buttonRow->setVisible(true);
    m_startButton->setVisible(kind == UploadState::Kind::idle);
    m_cancelButton->setVisible(kind == UploadState::Kind::uploading);
    m_uploadAgainButton->setVisible(kind == UploadState::Kind::completed);
    m_tryAgainButton->setVisible(kind == UploadState::Kind::error);
    refreshStartButton();
}

void ContentView::refreshStartButton()
{
    if (!m_viewModel)
        return;
    const bool idle = m_viewModel->state().kind() == UploadState::Kind::idle;
    const bool configured = m_mySQLSettings.isConfigured() && m_ollamaSettings.isConfigured();
    m_startButton->setEnabled(m_viewModel->canStartUpload());
    // The hint names what the user can fix; a cancelled run winding down
    // only keeps the button disabled for a moment.
    m_configureHint->setVisible(idle && !configured);
}

} // namespace talvessa
