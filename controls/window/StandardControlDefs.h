#pragma once
// The library's thin standard-control classes: each behaves exactly as its window-class counterpart,
// with a class of its own so that the library's dialogs hold their plain labels, buttons, combo boxes
// and edits as library members (and the library's font rules can tell them apart).

#include "windowsystem/mfc/AfxControls.h"

namespace PECTRL {

/// A plain static text.
class CStaticDef : public CStatic {};
/// A plain system button (push, check, radio or group box by its style).
class CButtonDef : public CButton {};
/// A plain combo box.
class CComboBoxDef : public CComboBox {};
/// A plain edit.
class CEditDef : public CEdit {};

} // namespace PECTRL
