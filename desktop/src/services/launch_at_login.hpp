#pragma once
// Registers the companion to start when the user logs in: the Run registry key on Windows, an XDG
// autostart entry elsewhere. Returns false when the registration could not be written or removed.
bool setLaunchAtLogin(bool enabled);
