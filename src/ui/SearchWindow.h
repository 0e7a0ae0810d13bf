#pragma once

#include "platform/CancellationToken.h"
#include "platform/ResourceBundle.h"
#include "records/DemoType.h"
#include "search/TopMatches.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;

namespace talvessa {

class BusyIndicator;
class MySQLSettings;
class OllamaSettings;
class ToneLabel;
class VectorMapView;
struct MapInput;
struct VerifyReport;

// Searches the table of the data set chosen in the main window, and
// verifies it: a query field and the number of results, the results with
// their cosine similarities, the selected result's full row, and the map of
// the table's vectors. Each run goes off the window's thread, shows that it
// is busy and can be cancelled; closing the window cancels it.
class SearchWindow : public QWidget {
    Q_OBJECT

public:
    SearchWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                 QWidget* parent = nullptr);
    ~SearchWindow() override;

    // The data set searched; follows the main window's picker.
    void setDataSet(DemoType type);
    DemoType dataSet() const { return m_type; }
    // Where verify counts the data set's records.
    void setResources(ResourceBundle resources) { m_resources = std::move(resources); }
    // On the demo a line says what its lexical embedder's scores mean.
    void setOnDemo(bool demo);

    void startSearch();
    void startVerify();
    void cancel();
    bool isBusy() const { return m_busy; }

    static QString demoNote();

Q_SIGNALS:
    void busyChanged(bool busy);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QCoro::Task<void> search(QString query, int k);
    QCoro::Task<void> verify();
    // Results show first; the map follows when drawn.
    QCoro::Task<void> drawMap(std::shared_ptr<const MapInput> input, QString title);
    void setBusy(bool busy, const QString& status = {});
    void showStatus(const QString& text, int tone);
    void showMatches();
    void showReport(const VerifyReport& report);
    void showSelectedRow();
    void copyRow();
    void saveImage();

    MySQLSettings& m_mySQLSettings;
    OllamaSettings& m_ollamaSettings;
    DemoType m_type = DemoType::quora;
    ResourceBundle m_resources;
    std::vector<Match> m_matches;
    CancellationToken m_cancellation;
    bool m_busy = false;
    int m_mapsStarted = 0;

    QLabel* m_heading;
    QLineEdit* m_query;
    QSpinBox* m_k;
    QPushButton* m_searchButton;
    QPushButton* m_cancelButton;
    QPushButton* m_verifyButton;
    QLabel* m_demoNote;
    BusyIndicator* m_busyIndicator;
    ToneLabel* m_status;
    QTabWidget* m_tabs;
    QTreeWidget* m_results;
    QPlainTextEdit* m_rowText;
    QPushButton* m_copyButton;
    QTextBrowser* m_report;
    VectorMapView* m_map;
    QLabel* m_mapLegend;
    QPushButton* m_saveImageButton;
};

} // namespace talvessa
