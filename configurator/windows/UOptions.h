#pragma once
// The options window: the folder of the batch files, and whether written pages are read back.
#include <QDialog>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace conf {

class TFormOptions : public QDialog
{
    Q_OBJECT
public:
    explicit TFormOptions(QWidget* parent = nullptr);

    // Places the window beside owner with the current folder, asks, and on OK stores the field's
    // text into batchFolder.
    static bool AskBatchFolder(QWidget* owner, QString& batchFolder);
    // The same with "Verify after write" shown from and stored into verifyWrites.
    static bool AskOptions(QWidget* owner, QString& batchFolder, bool& verifyWrites);

    QLineEdit* LEBatchFolder;
    QCheckBox* CBVerifyWrites;
    QPushButton* ButtonPath;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    // Picks a file starting in a folder; a file dialog titled "Select folder for batch" unless
    // replaced (tests answer it themselves). Empty when nothing was picked.
    std::function<QString(const QString& startFolder)> chooseFile;

public Q_SLOTS:
    // The field receives the folder of the picked file, without a trailing separator.
    void ButtonPathClick();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace conf
