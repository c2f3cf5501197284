#pragma once
// The companion's frame: its window settings and its tray icon.
class QSystemTrayIcon;
class QWidget;

// Title "Quorbit", 480×680, at least 400×560, centred on the screen.
void setUpWindow(QWidget& window);
// The tray icon with "Open Quorbit" and "Quit Quorbit". Never fails: a problem is reported as
// "Tray init error: …" and the companion goes on without a tray; then the result is null.
QSystemTrayIcon* _initTray(QWidget& window);
// `start_minimized`, absent counting as false.
bool startMinimized();
