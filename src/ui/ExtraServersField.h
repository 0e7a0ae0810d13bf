#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace talvessa {

class OllamaSettings;
class ToneLabel;

// The list of further embedding servers under the Ollama host: one
// host:port a line. A list that reads as servers is stored at once (as one
// line, entries apart by spaces); one that does not stays in the field with
// the reason under it, and the stored list is left as it was.
class ExtraServersField : public QWidget {
    Q_OBJECT

public:
    ExtraServersField(OllamaSettings& settings, QWidget* parent = nullptr);

    QPlainTextEdit* editor() const { return m_editor; }

private:
    void take();
    void showStored();

    OllamaSettings& m_settings;
    QPlainTextEdit* m_editor = nullptr;
    ToneLabel* m_problem = nullptr;
};

} // namespace talvessa
