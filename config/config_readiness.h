#pragma once
// Whether the configuration names everything a download needs.
class CDownloaderConfig;

// Stops at the first missing item: the installer's file name, the expected game size, the
// GUID, the engine link. The last question is the first to measure the installer's size on
// the web server (one blocking request).
bool IsConfigurationReady(CDownloaderConfig& config);
