// The engine's command line: a program, switches ("--name" or
// "--name=value"; "-name" and "/name" are read the same way) and arguments.
// Switch names are compared without regard to case (they are kept in lower
// case); "--" ends the switches, everything after it is an argument.
#pragma once

#include <map>
#include <vector>

#include "CefBase.h"

class CEF_EXPORT CefCommandLine : public virtual CefBaseRefCounted {
public:
    typedef std::vector<CefString> ArgumentList;
    typedef std::map<CefString, CefString> SwitchMap;

    static CefRefPtr<CefCommandLine> CreateCommandLine();
    // The engine's process-wide command line: the one CefInitialize was given
    // (after the application's OnBeforeCommandLineProcessing), else the
    // process's own. Never null.
    static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

    virtual bool IsValid() = 0;
    virtual bool IsReadOnly() = 0;   // the global one is read-only after CefInitialize
    virtual CefRefPtr<CefCommandLine> Copy() = 0;
    virtual void InitFromArgv(int argc, const char* const* argv) = 0;
    // A Windows command line (quoting rules of CommandLineToArgvW); the first
    // word is the program.
    virtual void InitFromString(const CefString& commandLine) = 0;
    virtual void Reset() = 0;
    virtual void GetArgv(std::vector<CefString>& argv) = 0;
    virtual CefString GetCommandLineString() = 0;
    virtual CefString GetProgram() = 0;
    virtual void SetProgram(const CefString& program) = 0;
    virtual bool HasSwitches() = 0;
    virtual bool HasSwitch(const CefString& name) = 0;
    virtual CefString GetSwitchValue(const CefString& name) = 0;
    virtual void GetSwitches(SwitchMap& switches) = 0;
    virtual void AppendSwitch(const CefString& name) = 0;
    virtual void AppendSwitchWithValue(const CefString& name, const CefString& value) = 0;
    virtual bool HasArguments() = 0;
    virtual void GetArguments(ArgumentList& arguments) = 0;
    virtual void AppendArgument(const CefString& argument) = 0;
    virtual void PrependWrapper(const CefString& wrapper) = 0;
};
