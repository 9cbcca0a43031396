#pragma once
// The about box: the program and model line, what the program is, and the version of the build.
#include <QDialog>

class QLabel;

namespace conf {

class TFormAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* parent = nullptr);

    // Centres the box on owner, shows "Config KD-" and the model number, and waits.
    static void ShowAbout(QWidget* owner, unsigned unit);
    void setModel(unsigned unit);

    QLabel* LabelProgram; // "Config KD-" + model
    QLabel* LabelTitle;
    QLabel* LabelVersion; // "Version: " + the build's version

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace conf
