#include "fenraw32/fenraw32lock.h"

#include "fenraw32/fenraw32detect.h"
#include "fenraw32/fenraw32texts.h"
#include "shared/ShrdLibLockRecord.h"

#include <QAbstractButton>
#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string BlockerLockFolder = LockPolicyFolder;
uid_t BlockerLockOwner = 0;

namespace {

LockPolicy g_policy;
std::string g_account;
bool g_locked = false;
// What the policy's files looked like when they were last read.
std::string g_stamp;
// What LockBlockerWindows disabled, to be enabled again on a release.
std::vector<QPointer<QObject>> g_disabled;
// Whether this process was made non-dumpable for a protected account.
bool g_undumpable = false;

void tell(const std::string& text);

// A non-dumpable process's /proc files belong to root: another process of the
// same account can no longer open its memory, trace it or read its descriptors.
void keepMemoryClosed(bool closed)
{
    if (closed == g_undumpable)
        return;
    if (::prctl(PR_SET_DUMPABLE, closed ? 0 : 1, 0, 0, 0) == 0)
        g_undumpable = closed;
    else
        tell(std::string("parental lock: cannot ") + (closed ? "close" : "open") + " the process's memory");
}

std::optional<bool> forcedValue(bool BlockerSettings::*field)
{
    if (!g_locked)
        return std::nullopt;
    for (const BlockerConfigKey& key : BlockerConfigKeys()) {
        if (key.Field == field)
            return g_policy.ForcedValue(key.Key);
    }
    return std::nullopt;
}

// The controls of each stored flag in the settings window.
struct FlagControls
{
    bool BlockerSettings::*Field;
    std::vector<const char*> Names;
};

const std::vector<FlagControls>& flagControls()
{
    static const std::vector<FlagControls> controls = {
        { &BlockerSettings::MonitorInternetExplorer, { "cbMONITOR_IEXPLORER" } },
        { &BlockerSettings::MonitorMozillaFireFox, { "cbMONITOR_MOZILLA_FIREFOX" } },
        { &BlockerSettings::MonitorNetscapeNavigator, { "cbMONITOR_NETSCAPE_BROWSER" } },
        { &BlockerSettings::MonitorOpera, { "cbMONITOR_OPERA" } },
        { &BlockerSettings::MonitorChromium, { "cbMONITOR_CHROMIUM" } },
        { &BlockerSettings::UseBlackListDetection, { "cbUSE_BLACKLIST" } },
        { &BlockerSettings::UseKeyWordDetection, { "cbSRCH_KEYWORDS" } },
        { &BlockerSettings::URLDenyAccess, { "rbNO_ACTION", "rbWINDOW_DENY_ACCESS" } },
        { &BlockerSettings::ShowWarningOnBlockedURL, { "cbSHOW_WARN_DLG" } },
        { &BlockerSettings::RunOnWindowsStart, { "cbLAUNCH_APP_ON_WIN_START" } },
        // A forced log is written where and as it always is.
        { &BlockerSettings::StatisticsToLogFile,
            { "cbWRITE_STATISTICS_TO_LOG_FILE", "edLOG_FILE_NAME", "btnLOAD_LOG_FILE_NAME", "rbAPPEND_LOG",
                "rbOVERWRITE_LOG", "edMAX_LOG_LENGTH" } },
    };
    return controls;
}

void tell(const std::string& text)
{
    std::fprintf(stderr, "fenraw32: %s\n", text.c_str());
}

QAction* noteAction(QMenu* menu, QObject* owner)
{
    auto* note = new QAction(Txt("DlgSetByAdministrator"), owner);
    note->setObjectName(QStringLiteral("pmSET_BY_ADMINISTRATOR"));
    note->setEnabled(false);
    menu->addSeparator();
    menu->addAction(note);
    return note;
}

// Identity, size, mode, owner and time of change of the policy's folder and files.
std::string policyStamp()
{
    std::string stamp;
    for (const char* name : { "", LockPolicyFileName, LockBlacklistFileName }) {
        struct stat info = {};
        const std::string path = BlockerLockFolder + (*name != 0 ? "/" : "") + name;
        if (::stat(path.c_str(), &info) == 0)
            stamp += std::to_string(info.st_ino) + ':' + std::to_string(info.st_size) + ':'
                + std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec) + ':'
                + std::to_string(info.st_mode) + ':' + std::to_string(info.st_uid) + ';';
        else
            stamp += "-;";
    }
    return stamp;
}

void setEnabled(QObject* object, bool enabled)
{
    if (auto* action = qobject_cast<QAction*>(object))
        action->setEnabled(enabled);
    else if (auto* widget = qobject_cast<QWidget*>(object))
        widget->setEnabled(enabled);
}

void disable(QObject* object)
{
    if (object == nullptr)
        return;
    setEnabled(object, false);
    g_disabled.emplace_back(object);
}

} // namespace

void LoadBlockerLock()
{
    g_stamp = policyStamp();
    g_policy = ReadLockPolicy(BlockerLockFolder, BlockerLockOwner);
    g_account = CurrentAccountName();
    g_locked = g_policy.Protects(g_account, ::getuid());
    keepMemoryClosed(g_locked);
    if (!g_locked) {
        SetSystemBlacklist({});
        return;
    }
    for (const std::string& problem : g_policy.Problems) {
        tell("parental lock: " + problem);
        (void)RecordLockEvent(lock_event::PolicyDamaged, g_account, problem);
    }
    SetSystemBlacklist(g_policy.SystemBlacklist);
    // Where the browsers are read is asked of the session bus, never taken
    // from a variable whoever started this program may have set.
    ::unsetenv("AT_SPI_BUS_ADDRESS");
}

bool CloseProtectedBlockerMemory()
{
    const bool locked = ReadLockPolicy(BlockerLockFolder, BlockerLockOwner).Protects(CurrentAccountName(), ::getuid());
    if (locked)
        keepMemoryClosed(true);
    return locked;
}

bool BlockerLocked()
{
    return g_locked;
}

const LockPolicy& BlockerLockPolicy()
{
    return g_policy;
}

const std::string& BlockerLockAccount()
{
    return g_account;
}

bool BlockerSettingForced(bool BlockerSettings::*field)
{
    return forcedValue(field).has_value();
}

std::vector<std::string> EnforceBlockerLock(const std::vector<std::string>& arguments, BlockerSettings& settings)
{
    std::vector<std::string> ignored;
    if (!g_locked)
        return ignored;
    for (const std::string& argument : arguments) {
        for (const BlockerSwitch& rule : BlockerSwitches()) {
            // "No action" is shown, not stored: it weakens only what URLDenyAccess stores.
            const bool noAction = rule.Field == &BlockerSettings::NoActionChosen;
            const std::optional<bool> forced = forcedValue(noAction ? &BlockerSettings::URLDenyAccess : rule.Field);
            const bool asked = noAction ? !rule.Value : rule.Value;
            if (IsBlockerSwitch(argument, rule.Name) && forced && *forced != asked) {
                ignored.push_back(argument);
                break;
            }
        }
    }
    for (const BlockerConfigKey& key : BlockerConfigKeys()) {
        if (const std::optional<bool> forced = g_policy.ForcedValue(key.Key))
            settings.*key.Field = *forced;
    }
    if (forcedValue(&BlockerSettings::URLDenyAccess).value_or(false))
        settings.NoActionChosen = false;
    // Pausing is not a stored setting, and a protected account may not pause.
    settings.MonitoringActive = true;
    for (const std::string& argument : ignored) {
        tell(argument + " ignored: this setting is set by the administrator (parental lock)");
        (void)RecordLockEvent(lock_event::SwitchIgnored, g_account, "Switch " + argument + " ignored");
    }
    return ignored;
}

void LockBlockerWindows(QWidget* mainWindow, QWidget* settingsWindow)
{
    if (!g_locked)
        return;
    // Locking again (the policy read anew) adds no second note.
    const bool noted
        = mainWindow != nullptr && mainWindow->findChild<QAction*>(QStringLiteral("pmSET_BY_ADMINISTRATOR")) != nullptr;
    const QString note = Txt("DlgSetByAdministrator");
    if (mainWindow) {
        for (const char* name : { "pmAPP_END", "mmAPP_END", "pmSTOP_OR_ENABLE" })
            disable(mainWindow->findChild<QAction*>(QLatin1String(name)));
    }
    if (mainWindow && !noted) {
        // The tray menu belongs to no window, so that it stays usable while the main window is disabled.
        if (auto* icon = mainWindow->findChild<QSystemTrayIcon*>(); icon && icon->contextMenu())
            (void)noteAction(icon->contextMenu(), mainWindow);
        if (auto* file = mainWindow->findChild<QMenu*>(QStringLiteral("pmFILE")))
            (void)noteAction(file, mainWindow);
    }
    if (settingsWindow) {
        for (const FlagControls& flag : flagControls()) {
            if (!BlockerSettingForced(flag.Field))
                continue;
            for (const char* name : flag.Names) {
                if (auto* control = settingsWindow->findChild<QWidget*>(QLatin1String(name))) {
                    disable(control);
                    control->setToolTip(note);
                }
            }
        }
    }
    if (settingsWindow && !settingsWindow->findChild<QLabel*>(QStringLiteral("lblSET_BY_ADMINISTRATOR"))) {
        auto* label = new QLabel(note, settingsWindow);
        label->setObjectName(QStringLiteral("lblSET_BY_ADMINISTRATOR"));
        label->setWordWrap(true);
        if (auto* layout = qobject_cast<QBoxLayout*>(settingsWindow->layout()))
            layout->insertWidget(1, label);
    }
    // A new language renames the notes with everything else.
    QObject* receiver = mainWindow ? static_cast<QObject*>(mainWindow) : settingsWindow;
    if (receiver && !noted) {
        OnTextsApplied(receiver, [mainWindow, settingsWindow] {
            const QString text = Txt("DlgSetByAdministrator");
            for (QWidget* window : { mainWindow, settingsWindow }) {
                if (!window)
                    continue;
                for (auto* action : window->findChildren<QAction*>(QStringLiteral("pmSET_BY_ADMINISTRATOR")))
                    action->setText(text);
                if (auto* label = window->findChild<QLabel*>(QStringLiteral("lblSET_BY_ADMINISTRATOR")))
                    label->setText(text);
                for (auto* control : window->findChildren<QWidget*>()) {
                    if (!control->toolTip().isEmpty() && !control->isEnabled())
                        control->setToolTip(text);
                }
            }
        });
    }
}

void UnlockBlockerWindows(QWidget* mainWindow, QWidget* settingsWindow)
{
    for (const QPointer<QObject>& object : g_disabled) {
        if (object.isNull())
            continue;
        setEnabled(object.data(), true);
        if (auto* widget = qobject_cast<QWidget*>(object.data()))
            widget->setToolTip(QString());
    }
    g_disabled.clear();
    for (QWidget* window : { mainWindow, settingsWindow }) {
        if (!window)
            continue;
        for (auto* action : window->findChildren<QAction*>(QStringLiteral("pmSET_BY_ADMINISTRATOR"))) {
            // The separator put above the note goes with it.
            for (QObject* menu : action->associatedObjects()) {
                auto* widget = qobject_cast<QWidget*>(menu);
                if (!widget)
                    continue;
                const QList<QAction*> actions = widget->actions();
                const qsizetype at = actions.indexOf(action);
                if (at > 0 && actions[at - 1]->isSeparator())
                    widget->removeAction(actions[at - 1]);
            }
            delete action;
        }
        delete window->findChild<QLabel*>(QStringLiteral("lblSET_BY_ADMINISTRATOR"));
    }
}

bool RefreshBlockerLock(QWidget* mainWindow, QWidget* settingsWindow, const std::function<void()>& mirror)
{
    const std::string stamp = policyStamp();
    if (stamp == g_stamp)
        return false;
    const bool wasLocked = g_locked;
    const LockPolicy before = g_policy;
    LoadBlockerLock();
    if (!wasLocked && !g_locked)
        return false;
    if (wasLocked && !g_locked) {
        UnlockBlockerWindows(mainWindow, settingsWindow);
        return true;
    }
    if (wasLocked && g_policy.State == before.State && g_policy.Forced == before.Forced
        && g_policy.SystemBlacklist == before.SystemBlacklist)
        return false;
    (void)EnforceBlockerLock({}, Settings);
    if (mirror)
        mirror();
    // A setting no longer forced is given back, one newly forced is taken.
    UnlockBlockerWindows(mainWindow, settingsWindow);
    LockBlockerWindows(mainWindow, settingsWindow);
    return true;
}
