#pragma once
// What an area of the configurator's main window (parameters, EEPROM and history, and the panels
// still to come) may ask of the window: the log, the caption, whether a job runs, running one,
// file names, and the views of the memory image. Panels see the window only through this, so a
// new panel never includes the window class.
#include "engine/ConfState.h"
#include "mainwindow/JobRunner.h"

#include <QString>
#include <functional>

class QMenu;
class QWidget;

namespace conf {

// An area of the main window that shows part of the memory image (parameters, schedules, code
// and language slots): refreshed after a transfer or a file changed the image, emptied by
// "Clear Buffer".
class ImageView
{
public:
    virtual ~ImageView() = default;
    virtual void refreshFromImage() = 0;
    virtual void clearView() = 0;
};

// A file dialog that a batch (or a test) has answered beforehand: when preset, the dialog is not
// shown and the file name is used once.
struct PresetFileDialog
{
    bool preset = false; // the "Tag = 1" of the dialog
    QString fileName;
    QString initialFolder;
};

class PanelHost
{
public:
    virtual ~PanelHost() = default;

    // The widget that owns the panels' dialogs and message boxes.
    virtual QWidget* hostWidget() = 0;
    virtual ConfState& state() = 0;

    // Status memo (GUI thread).
    virtual void AddLogLine(const QString& text) = 0;

    // "Config " + caption, with " *" while the image holds unsaved data read from the controller.
    virtual void updateCaption() = 0;
    // "Config " + caption + " - " + the file's name without folder.
    virtual void captionWithFile(const QString& fileName) = 0;

    // The job runner: busy() tells whether a job runs, busyChanged when that changes.
    virtual JobRunner& jobs() = 0;
    // Runs an engine operation as a job (commands that start jobs are disabled while it runs);
    // finished runs on the GUI thread after it. False when another job runs.
    virtual bool runJob(JobRunner::Job job, std::function<void()> finished = {}) = 0;

    // Views of the image register here; every transfer refreshes them, "Clear Buffer" empties them.
    virtual void addImageView(ImageView* view) = 0;
    virtual void refreshImageViews() = 0;
    virtual void clearImageViews() = 0;

    // Re-applies the model's and the settings' switches after a panel added or changed controls.
    virtual void applyFeatureSwitches() = 0;

    // A top-level menu of the window by object name ("MFile", "MEEPROM" ...); null if none.
    virtual QMenu* hostMenu(const QString& objectName) = 0;

    // File names from the dialogs (or their presets); the folder setting follows the choice.
    virtual PresetFileDialog& openDialog() = 0;
    virtual PresetFileDialog& saveDialog() = 0;
    virtual QString askOpenFile(PresetFileDialog& dialog, QString& folderSetting, const QString& title) = 0;
    virtual QString askSaveFile(PresetFileDialog& dialog, QString& folderSetting, const QString& title,
                                const QString& proposed) = 0;

    // The PB number of the parameter editor (default file names); 0 until a panel provides it.
    virtual int pbNumber() const = 0;
    virtual void setPbNumberSource(std::function<int()> source) = 0;
};

} // namespace conf
