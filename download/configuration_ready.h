#pragma once
// Whether the configuration can drive a download: the start panel asks before it opens the
// download window. May block on the engine link's size request.
bool IsConfigurationReady();
