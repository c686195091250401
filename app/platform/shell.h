// The small services of the application shell: the process log, the window capture file, the
// document arguments of the command line, the application menu and the update service's check as
// the workspace runs it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QStringList>

#include "workspace/update_check.h"

namespace selvane {

class updateService;

// One timestamped line on standard error ("2006/01/02 15:04:05 text").
void logLine(const std::string& text);
// Keeps Qt's own messages out of the process log, which carries only the application's lines.
void silenceQtMessages();

// Writes the bytes to path with permission 0600, replacing whatever was there; the error's text.
std::optional<std::string> writePrivateFile(const std::string& path, const QByteArray& bytes);

// Whether the path ends in one of the comma-separated extensions (any letter case).
bool hasDocumentExtension(std::string_view path, std::string_view extensions);

// The positional arguments as the exact bytes of argv, made absolute against the working folder.
// positional: what the flag parser left, in order.
std::vector<std::string> argumentPaths(int argc, char** argv, const QStringList& positional);

// Opens a folder in the desktop's file manager; the error's text when that failed.
std::optional<std::string> openInFileManager(const std::string& folder);

// The menu, in the window's Chinese: Selvane (About, check for updates, separator, Quit), File, Edit,
// Window.
void installApplicationMenu(QMainWindow& window, updateService& updates);

// The service's check for checkForUpdate; the check keeps the service alive while it runs.
updateChecker updateCheckerOf(std::shared_ptr<updateService> updates);

// The workspace's clipboard writer (copyText): the text, its bytes shown as UTF-8, on the UI thread.
void copyToClipboard(const std::string& text);

}  // namespace selvane
