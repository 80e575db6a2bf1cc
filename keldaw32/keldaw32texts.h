#pragma once

// The picture scanner's texts. Every user-visible text is looked up by its
// language key ("Dlg..."), never by its words, and always at the moment it is
// used, so a language change also changes messages, report cells and log lines
// produced afterwards.
//
// Each window takes its own captions from the table: it applies them when it
// is created and again whenever the table changes (textsChanged), so the table
// knows no window.

#include "shared/ShrdLibLanguage.h"

#include <QObject>
#include <QString>
#include <string>
#include <vector>

class QWidget;

/// Key, built-in text (what SetBuiltInTexts assigns) and the text LoadLanguageFile assigns when the file lacks the key.
using ScannerTextEntry = LanguageTextEntry;

/// The keyed entries, in the order a language file is read.
const std::vector<ScannerTextEntry>& ScannerTextEntries();

/// The current text of @p key; an empty text for a key the table does not hold.
QString Txt(const char* key);

/// The built-in text of @p key, whatever table is applied now.
QString BuiltInText(const char* key);

/// The windows whose captions the table feeds.
enum class TextForm {
    Main,
    Locality,
    Visualization,
    Report,
    Settings,
};

/// Announces every refill of the table.
class ScannerTextTable : public QObject
{
    Q_OBJECT

public:
    static ScannerTextTable* Instance();

Q_SIGNALS:
    /// The table was refilled; windows apply their captions again.
    void textsChanged();
};

/**
 * Pushes the current texts into the captions of @p window, a window of kind
 * @p form, found by object name. For the main window it also shows the three
 * slogan labels with the built-in texts and hides them after a language file.
 */
void ApplyWindowTexts(QWidget* window, TextForm form);

/// Whether the table was last filled from a language file.
bool LanguageFileInUse();

/// Assigns every entry its built-in text; the windows then show them.
void SetBuiltInTexts();

/**
 * Runs SetBuiltInTexts, then reads every entry from the language file
 * @p fileName (8-bit, as the file system expects it). A missing or unreadable
 * file, or an empty name, gives every entry its loader default. Nothing is
 * reported. (LoadLanguageFile, which takes the name from the settings window's
 * language box, lives with that window.)
 */
void LoadLanguageFileNamed(const std::string& fileName);
