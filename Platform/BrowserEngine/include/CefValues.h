// Values the engine passes around: a variant value, lists, dictionaries,
// binary buffers, and the process messages that travel between the browser
// side and the page (renderer) side.
#pragma once

#include <cstddef>
#include <vector>

#include "CefBase.h"
#include "CefTypes.h"

// Declares the abstract, reference-counted values with which the browser side and the page side
// exchange data. Objects come from the static Create methods and are handled through CefRefPtr.
// CefValue carries one value of any type in cef_value_type_t, while lists address their values by
// position and dictionaries by string key. Both containers can be read and written through typed
// accessors or through a CefValue, so they nest into trees. CefProcessMessage joins a name to such
// a list, which is how arguments travel with a message.
enum cef_value_type_t {
    VTYPE_INVALID = 0,
    VTYPE_NULL,
    VTYPE_BOOL,
    VTYPE_INT,
    VTYPE_DOUBLE,
    VTYPE_STRING,
    VTYPE_BINARY,
    VTYPE_DICTIONARY,
    VTYPE_LIST,
};
typedef cef_value_type_t CefValueType;

// CefValue names these three types in its signatures before they are defined, so they must be
// declared first.
class CefBinaryValue;
class CefDictionaryValue;
class CefListValue;

// A variant: null, bool, int, double, string, binary, dictionary or list.
// Lists and dictionaries hold copies of what is put in them.
class CEF_EXPORT CefValue : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefValue> Create();   // a null value
    virtual bool IsValid() = 0;
    // Copying a CefRefPtr adds a reference to the same value; Copy is the way to get a separate
    // one.
    virtual CefRefPtr<CefValue> Copy() = 0;
    // Ask for the type before using a typed getter: a plain result such as 0 or false cannot by
    // itself tell a stored value from a mismatch.
    virtual CefValueType GetType() = 0;
    virtual bool GetBool() = 0;
    virtual int GetInt() = 0;
    virtual double GetDouble() = 0;
    virtual CefString GetString() = 0;
    virtual CefRefPtr<CefBinaryValue> GetBinary() = 0;
    virtual CefRefPtr<CefDictionaryValue> GetDictionary() = 0;
    virtual CefRefPtr<CefListValue> GetList() = 0;
    virtual bool SetNull() = 0;
    virtual bool SetBool(bool value) = 0;
    virtual bool SetInt(int value) = 0;
    virtual bool SetDouble(double value) = 0;
    virtual bool SetString(const CefString& value) = 0;
    virtual bool SetBinary(CefRefPtr<CefBinaryValue> value) = 0;
    virtual bool SetDictionary(CefRefPtr<CefDictionaryValue> value) = 0;
    virtual bool SetList(CefRefPtr<CefListValue> value) = 0;
};

// A run of raw bytes with an explicit length, so zero bytes may occur anywhere in it.
class CEF_EXPORT CefBinaryValue : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefBinaryValue> Create(const void* data, size_t size);
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefBinaryValue> Copy() = 0;
    // The pointer carries no length, so it has to be read together with GetSize.
    virtual const void* GetRawData() = 0;
    // Bounds a read in pieces through GetData: a value of 10 bytes read with a 4-byte buffer at
    // offsets 0, 4 and 8 yields 4, 4 and 2 bytes.
    virtual size_t GetSize() = 0;
    // Copies up to `bufferSize` bytes from `dataOffset`; returns how many.
    virtual size_t GetData(void* buffer, size_t bufferSize, size_t dataOffset) = 0;
};

class CEF_EXPORT CefListValue : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefListValue> Create();
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefListValue> Copy() = 0;
    virtual bool SetSize(size_t size) = 0;
    virtual size_t GetSize() = 0;
    virtual bool Clear() = 0;
    virtual bool Remove(size_t index) = 0;
    // The type belongs to the element, not to the list, so neighbouring elements may differ and a
    // reader checks each index it relies on.
    virtual CefValueType GetType(size_t index) = 0;
    virtual CefRefPtr<CefValue> GetValue(size_t index) = 0;
    virtual bool GetBool(size_t index) = 0;
    virtual int GetInt(size_t index) = 0;
    virtual double GetDouble(size_t index) = 0;
    virtual CefString GetString(size_t index) = 0;
    virtual CefRefPtr<CefBinaryValue> GetBinary(size_t index) = 0;
    virtual CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) = 0;
    virtual CefRefPtr<CefListValue> GetList(size_t index) = 0;
    // Setting past the end grows the list (the gap holds nulls).
    virtual bool SetValue(size_t index, CefRefPtr<CefValue> value) = 0;
    // On a list of one element, setting index 3 leaves a size of 4, with nulls at indexes 1 and 2.
    virtual bool SetNull(size_t index) = 0;
    virtual bool SetBool(size_t index, bool value) = 0;
    virtual bool SetInt(size_t index, int value) = 0;
    virtual bool SetDouble(size_t index, double value) = 0;
    virtual bool SetString(size_t index, const CefString& value) = 0;
    virtual bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) = 0;
    // Because a copy is stored, fill the child before passing it in; later changes to the caller's
    // object do not reach this list.
    virtual bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) = 0;
    virtual bool SetList(size_t index, CefRefPtr<CefListValue> value) = 0;
};

// Values under string keys. There is no typed accessor for binary data here, so a binary goes in
// and out wrapped in a CefValue, through SetValue and GetValue.
class CEF_EXPORT CefDictionaryValue : public virtual CefBaseRefCounted {
public:
    typedef std::vector<CefString> KeyList;
    static CefRefPtr<CefDictionaryValue> Create();
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefDictionaryValue> Copy(bool excludeEmptyChildren) = 0;
    virtual size_t GetSize() = 0;
    virtual bool Clear() = 0;
    // Separates a missing key from a stored 0, false or empty string, which the typed getters'
    // results alone cannot do.
    virtual bool HasKey(const CefString& key) = 0;
    // The keys go into the caller's own vector, so entries can be removed from the dictionary
    // while looping over it.
    virtual bool GetKeys(KeyList& keys) = 0;
    virtual bool Remove(const CefString& key) = 0;
    virtual CefValueType GetType(const CefString& key) = 0;
    virtual CefRefPtr<CefValue> GetValue(const CefString& key) = 0;
    virtual bool GetBool(const CefString& key) = 0;
    virtual int GetInt(const CefString& key) = 0;
    virtual double GetDouble(const CefString& key) = 0;
    virtual CefString GetString(const CefString& key) = 0;
    virtual CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) = 0;
    virtual CefRefPtr<CefListValue> GetList(const CefString& key) = 0;
    virtual bool SetValue(const CefString& key, CefRefPtr<CefValue> value) = 0;
    virtual bool SetNull(const CefString& key) = 0;
    virtual bool SetBool(const CefString& key, bool value) = 0;
    virtual bool SetInt(const CefString& key, int value) = 0;
    virtual bool SetDouble(const CefString& key, double value) = 0;
    virtual bool SetString(const CefString& key, const CefString& value) = 0;
    virtual bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) = 0;
    virtual bool SetList(const CefString& key, CefRefPtr<CefListValue> value) = 0;
};

// A named message with an argument list, sent with CefFrame::SendProcessMessage
// and received by CefClient / CefRenderProcessHandler::OnProcessMessageReceived.
class CEF_EXPORT CefProcessMessage : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefProcessMessage> Create(const CefString& name);
    virtual bool IsValid() = 0;
    virtual CefRefPtr<CefProcessMessage> Copy() = 0;
    virtual CefString GetName() = 0;
    // Arguments are known by position alone, so sender and receiver must agree on the index and
    // type of every argument for a given message name.
    virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
};
