#pragma once
// The interface between a host application and the two plug-ins of this system: the entry points, the
// filter record with its procedures, the about record, and the suites the plug-ins acquire through the
// basic suite. Field and procedure names are those the host's interface gives them; the layout is
// this system's own (a host on this platform is our own stand-in, see psplugin/tests).
//
// Every pointer and number in these records comes from the host: the plug-ins check each one before
// they use it, and a record they cannot use ends the call with an error code.

#include <cstddef>
#include <cstdint>

extern "C" {

// ---- plain types ----
typedef int16_t OSErr;              ///< a host result: 0 success, negative host codes, positive plug-in codes
typedef int32_t SPErr;              ///< a suite result: 0 success
typedef int32_t Fixed;              ///< 16.16 fixed point
typedef uint8_t Boolean;            ///< 0 false, else true
typedef uint32_t ResType;           ///< a four-character code stored as a 32-bit number
typedef struct PIHandleObj* Handle; ///< host memory, reached only through the handle procedures

/// A point and a rectangle in 16-bit coordinates (rectangles from top-left inclusive to bottom-right
/// exclusive).
typedef struct Point16 {
    int16_t v, h;
} Point16;
typedef struct Rect16 {
    int16_t top, left, bottom, right;
} Rect16;
/// The same in 32-bit coordinates (big documents).
typedef struct VPoint {
    int32_t v, h;
} VPoint;
typedef struct VRect {
    int32_t top, left, bottom, right;
} VRect;

// ---- host procedures ----
typedef Boolean (*TestAbortProc)(void);
typedef void (*ProgressProc)(int32_t done, int32_t total);
typedef OSErr (*AdvanceStateProc)(void);

typedef Handle (*NewPIHandleProc)(int32_t size);
typedef void (*DisposePIHandleProc)(Handle handle);
typedef int32_t (*GetPIHandleSizeProc)(Handle handle);
typedef OSErr (*SetPIHandleSizeProc)(Handle handle, int32_t newSize);
typedef char* (*LockPIHandleProc)(Handle handle, Boolean moveHigh);
typedef void (*UnlockPIHandleProc)(Handle handle);

typedef struct HandleProcs {
    int16_t handleProcsVersion;
    int16_t numHandleProcs;
    NewPIHandleProc newProc;
    DisposePIHandleProc disposeProc;
    GetPIHandleSizeProc getSizeProc;
    SetPIHandleSizeProc setSizeProc;
    LockPIHandleProc lockProc;
    UnlockPIHandleProc unlockProc;
} HandleProcs;

/// A property of the host: simple ones come back in `simpleProperty`, complex ones as a new handle in
/// `complexProperty` that the caller disposes of.
typedef OSErr (*GetPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t* simpleProperty,
                                 Handle* complexProperty);
typedef OSErr (*SetPropertyProc)(uint32_t signature, uint32_t key, int32_t index, intptr_t simpleProperty,
                                 Handle complexProperty);

typedef struct PropertyProcs {
    int16_t propertyProcsVersion;
    int16_t numPropertyProcs;
    GetPropertyProc getPropertyProc;
    SetPropertyProc setPropertyProc;
} PropertyProcs;

/// The host's platform data: its main window (a window of the window layer, its id in the low 32 bits).
typedef struct PlatformData {
    intptr_t hwnd;
} PlatformData;

/// Recorded parameters of the run (actions, scripts): a descriptor in handle form.
typedef struct PIDescriptorParameters {
    int16_t descriptorParametersVersion;
    int16_t playInfo;   ///< plugInDialogDisplay asks for the dialog
    int16_t recordInfo; ///< what the plug-in records: plugInDialogOptional after a run
    Handle descriptor;  ///< a descriptor handle (AsHandle / HandleToDescriptor), or null
} PIDescriptorParameters;

/// Coordinates of documents beyond the 16-bit range. The host reads the 32-bit rectangles once the
/// plug-in has set PluginUsing32BitCoordinates.
typedef struct BigDocumentStruct {
    int32_t PluginUsing32BitCoordinates;
    VPoint imageSize32;
    VRect filterRect32;
    VRect inRect32;
    VRect outRect32;
    VRect maskRect32;
} BigDocumentStruct;

// ---- suites ----
typedef struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, int32_t version);
    Boolean (*IsEqual)(const char* token1, const char* token2);
} SPBasicSuite;

typedef struct PIActionDescriptorObj* PIActionDescriptor;
typedef struct PIActionReferenceObj* PIActionReference;
typedef struct ASZStringObj* ASZString;
typedef void* SPPluginRef;
typedef uint32_t DescriptorKeyID;
typedef uint32_t DescriptorTypeID;
typedef uint32_t DescriptorClassID;
typedef uint32_t DescriptorEventID;
typedef uint32_t DescriptorEnumTypeID;
typedef uint32_t DescriptorEnumID;
typedef int32_t PIDialogPlayOptions;
typedef int32_t PIDialogRecordOptions;

/// The action descriptor suite (versions 3 and 5 answer with this one table; version 3 callers use only
/// the procedures that version had).
typedef struct PSActionDescriptorProcs {
    SPErr (*Make)(PIActionDescriptor* descriptor);
    SPErr (*Free)(PIActionDescriptor descriptor);
    SPErr (*GetType)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorTypeID* type);
    SPErr (*GetKey)(PIActionDescriptor descriptor, uint32_t index, DescriptorKeyID* key);
    SPErr (*HasKey)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* hasKey);
    SPErr (*GetCount)(PIActionDescriptor descriptor, uint32_t* count);
    SPErr (*Erase)(PIActionDescriptor descriptor, DescriptorKeyID key);
    SPErr (*PutInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t value);
    SPErr (*PutBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean value);
    SPErr (*PutString)(PIActionDescriptor descriptor, DescriptorKeyID key, const char* value);
    SPErr (*PutEnumerated)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorEnumTypeID type,
                           DescriptorEnumID value);
    SPErr (*PutObject)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID type,
                       PIActionDescriptor value);
    SPErr (*PutReference)(PIActionDescriptor descriptor, DescriptorKeyID key, PIActionReference value);
    SPErr (*PutClass)(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorClassID value);
    SPErr (*PutData)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t length, const void* value);
    SPErr (*GetInteger)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* value);
    SPErr (*GetBoolean)(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* value);
    SPErr (*GetString)(PIActionDescriptor descriptor, DescriptorKeyID key, char* value, uint32_t maxLength);
    SPErr (*GetDataLength)(PIActionDescriptor descriptor, DescriptorKeyID key, int32_t* length);
    SPErr (*GetData)(PIActionDescriptor descriptor, DescriptorKeyID key, void* value);
    SPErr (*AsHandle)(PIActionDescriptor descriptor, Handle* handle);
    SPErr (*HandleToDescriptor)(Handle handle, PIActionDescriptor* descriptor);
} PSActionDescriptorProcs;

typedef struct PSActionReferenceProcs {
    SPErr (*Make)(PIActionReference* reference);
    SPErr (*Free)(PIActionReference reference);
    SPErr (*PutEnumerated)(PIActionReference reference, DescriptorClassID desiredClass,
                           DescriptorEnumTypeID type, DescriptorEnumID value);
    SPErr (*PutClass)(PIActionReference reference, DescriptorClassID desiredClass);
} PSActionReferenceProcs;

/// Called by the host after an event it notifies about has been played and recorded.
typedef void (*PIEventNotifier)(DescriptorEventID event, PIActionDescriptor descriptor,
                                PIDialogRecordOptions options, void* data);
/// Called by the host inside a suspended history; all it plays forms one history state.
typedef SPErr (*PIHistoryCallback)(void* context);

typedef struct PSActionControlProcs {
    SPErr (*Play)(PIActionDescriptor* result, DescriptorEventID event, PIActionDescriptor descriptor,
                  PIDialogPlayOptions options);
    SPErr (*StringIDToTypeID)(const char* stringID, DescriptorTypeID* typeID);
    SPErr (*TypeIDToStringID)(DescriptorTypeID typeID, char* stringID, uint32_t length);
    SPErr (*AddNotify)(SPPluginRef plugin, DescriptorEventID event, PIEventNotifier notifier, void* data);
    SPErr (*RemoveNotify)(SPPluginRef plugin, DescriptorEventID event);
    SPErr (*SuspendHistory)(PIActionReference document, PIHistoryCallback callback, void* context,
                            ASZString stateName);
} PSActionControlProcs;

typedef struct ASZStringSuite {
    SPErr (*MakeFromCString)(const char* text, size_t byteCount, ASZString* string);
    SPErr (*Release)(ASZString string);
} ASZStringSuite;

typedef struct PSPropertySuite {
    GetPropertyProc getPropertyProc;
    SetPropertyProc setPropertyProc;
} PSPropertySuite;

// ---- records of the filter entry ----
/// The record of filterSelectorAbout.
typedef struct AboutRecord {
    PlatformData* platformData;
    SPBasicSuite* sSPBasic;
    SPPluginRef plugInRef;
} AboutRecord;

/// The record of every other filter selector.
typedef struct FilterRecord {
    TestAbortProc abortProc;
    ProgressProc progressProc;
    Handle parameters; ///< the plug-in's data of the last run ("repeat filter")

    Point16 imageSize;
    int16_t planes;
    Rect16 filterRect;

    Rect16 inRect;
    int16_t inLoPlane, inHiPlane;
    Rect16 outRect;
    int16_t outLoPlane, outHiPlane;
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;

    Boolean isFloating;
    Boolean haveMask;
    Boolean autoMask;
    Rect16 maskRect;
    void* maskData;
    int32_t maskRowBytes;

    int16_t imageMode;
    uint32_t hostSig;
    PlatformData* platformData;
    HandleProcs* handleProcs;
    AdvanceStateProc advanceState;
    PropertyProcs* propertyProcs;
    GetPropertyProc getProperty; ///< the record's own property callback (document and layer names)

    int16_t depth; ///< 8 or 16 bits per sample; 0 means 8
    int16_t filterCase;
    Fixed inputRate;
    Fixed maskRate;
    Boolean inTransparencyMask;

    Boolean canUseICCProfiles;
    int32_t iCCprofileSize;
    Handle iCCprofileData;

    PIDescriptorParameters* descriptorParameters;
    SPBasicSuite* sSPBasic;
    BigDocumentStruct* bigDocumentData;
} FilterRecord;

/// The automation entry's message: the plug-in's reference and the basic suite.
typedef struct SPMessageData {
    SPPluginRef self;
    SPBasicSuite* basic;
} SPMessageData;

/// The filter entry: (selector, record, the plug-in's data word, result).
typedef void (*FilterPluginMainProc)(int16_t selector, void* pluginParamBlock, intptr_t* data,
                                     int16_t* result);
/// The automation entry: (caller, selector, message) -> error.
typedef SPErr (*AutomationPluginMainProc)(const char* caller, const char* selector, void* message);

} // extern "C"

/// A four-character code as a 32-bit number: 'abcd' -> 0x61626364.
constexpr uint32_t fourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
           uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

namespace pi {

// Filter selectors.
enum : int16_t {
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5,
};

// Image modes.
enum : int16_t {
    plugInModeBitmap = 0,
    plugInModeGrayScale = 1,
    plugInModeIndexedColor = 2,
    plugInModeRGBColor = 3,
    plugInModeCMYKColor = 4,
    plugInModeLabColor = 9,
    plugInModeGray16 = 10,
    plugInModeRGB48 = 11,
    plugInModeRGB96 = 15,
};

// Filter cases.
enum : int16_t {
    filterCaseUnsupported = -1,
    filterCaseFlatImageNoSelection = 1,
    filterCaseFlatImageWithSelection = 2,
    filterCaseFloatingSelection = 3,
    filterCaseEditableTransparencyNoSelection = 4,
    filterCaseEditableTransparencyWithSelection = 5,
    filterCaseProtectedTransparencyNoSelection = 6,
    filterCaseProtectedTransparencyWithSelection = 7,
};

// Dialog options of a play and of a record.
enum : int16_t {
    plugInDialogDontDisplay = 0,
    plugInDialogDisplay = 1,
    plugInDialogSilent = 2,
};
enum : int16_t {
    plugInDialogOptional = 0,
    plugInDialogRequired = 1,
    plugInDialogNone = 2,
};

// Host results.
enum : int16_t {
    noErr = 0,
    userCanceledErr = -128,
    memFullErr = -108,
    paramErr = -50,
};

/// The signature of the host this interface describes.
inline constexpr uint32_t kHostSignature = fourCC("8BIM");
/// 1.0 in 16.16 fixed point.
inline constexpr Fixed kFixedOne = 0x10000;

// Suites and entry strings.
inline constexpr const char* kPSActionDescriptorSuite = "df135115-c769-11d0-8079-00c04fd7ec47";
inline constexpr const char* kPSActionReferenceSuite = "df135117-c769-11d0-8079-00c04fd7ec47";
inline constexpr const char* kPSActionControlSuite = "bc1e4d70-f953-11d0-8d9f-00c04fd5f7ee";
inline constexpr const char* kASZStringSuite = "AS ZString Suite";
inline constexpr const char* kPSPropertySuite = "Photoshop Property Suite for Plug-ins";
inline constexpr const char* kSPInterfaceCaller = "SP Interface";
inline constexpr const char* kSPStartupSelector = "Startup";
inline constexpr const char* kSPShutdownSelector = "Shutdown";
inline constexpr const char* kSPAboutSelector = "About";
inline constexpr const char* kPSPhotoshopCaller = "PS Photoshop";
inline constexpr const char* kPSDoItSelector = "Do It";

} // namespace pi
