#pragma once

#include <QToolButton>

namespace talvessa {

// One segment of a picker of exclusive choices: a checkable tool button that
// assistive technology announces as what it is, one radio button of its
// group, checked or not, rather than a toggle button.
class PickerSegment : public QToolButton {
    Q_OBJECT

public:
    explicit PickerSegment(QWidget* parent = nullptr);
};

} // namespace talvessa
