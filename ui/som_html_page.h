// What the web view does inside a loaded page, through the page's script objects (late bound,
// so any engine whose document offers them will do).
#pragma once

#include <windows.h>
#include <ole2.h>

// The document of a hosted control: the control itself when it is a document, else its web
// browser's document. Null when there is none; otherwise a reference for the caller.
IDispatch* GetHostedDocument(IUnknown* pControl);

// Moves the keyboard focus into the page (its window's focus()).
bool FocusPage(IDispatch* pDocument);

// Drag and drop out of the page does nothing: the document's drag-start handler becomes the
// integer 0 and a script cancels drag start, drag and drop on the body.
bool DisablePageDragAndDrop(IDispatch* pDocument);

// The script run for DisablePageDragAndDrop, in "javascript".
extern const wchar_t kDisableDragScript[];
