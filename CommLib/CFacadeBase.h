// The facade registry as its users see it: every facade that needs a sibling
// gets a CFacadeBase pointer and reaches the sibling through it.
//
// The ids are fixed and every facade class is bound to its id here, in one
// table, so that a facade is asked for by its type:
//
//   if (auto* login = FacadeOf<CLoginFacade>(registry)) ...
//
// Asking for a class that is not in the table does not compile, and the id
// and the pointer type cannot disagree, as they could with a local id
// constant and a cast at every call site.
#pragma once

#include "CommExport.h"

#include <type_traits>

// The registry's ids (the values are part of the interface: GetFacade(int)
// takes them).
enum class FacadeId : int {
    kNetWorkManager = 0,
    kLoginFacade = 1,
    kMessageBoxFacade = 2,
    kLogHelper = 3,
    kGamesMainFacade = 4,
    kUsersFacade = 5,
    kUpdateFacade = 6,
    kResourceFacade = 7,
    kUserOperateLogFacade = 8,
    kBrowserFacade = 9,
};

class CNetWorkManager;
class CLoginFacade;
class CMessageBoxFacade;
class CLogHelper;
class CGamesMainFacade;
class CUsersFacade;
class CUpdateFacade;
class CResourceFacade;
class CUserOperateLogFacade;
class CBrowserFacade;

// The id of facade class `Facade`; only the classes below have one.
template <class Facade>
struct FacadeIdOf;

#define JOV_FACADE_ID(Class, Id)                      \
    template <>                                       \
    struct FacadeIdOf<Class> {                        \
        static constexpr FacadeId value = FacadeId::Id; \
    }
JOV_FACADE_ID(CNetWorkManager, kNetWorkManager);
JOV_FACADE_ID(CLoginFacade, kLoginFacade);
JOV_FACADE_ID(CMessageBoxFacade, kMessageBoxFacade);
JOV_FACADE_ID(CLogHelper, kLogHelper);
JOV_FACADE_ID(CGamesMainFacade, kGamesMainFacade);
JOV_FACADE_ID(CUsersFacade, kUsersFacade);
JOV_FACADE_ID(CUpdateFacade, kUpdateFacade);
JOV_FACADE_ID(CResourceFacade, kResourceFacade);
JOV_FACADE_ID(CUserOperateLogFacade, kUserOperateLogFacade);
JOV_FACADE_ID(CBrowserFacade, kBrowserFacade);
#undef JOV_FACADE_ID

// A class the registry hands out (exactly that class: neither a base nor a
// class derived from it, which would be a different pointer).
template <class Facade>
concept RegisteredFacade = requires { FacadeIdOf<Facade>::value; };

class COMM_API CFacadeBase {
public:
    virtual ~CFacadeBase();

    // The object registered under `id`, or null when there is none. Its
    // class is the one FacadeIdOf binds to `id`; callers use FacadeOf, which
    // converts it, rather than this.
    virtual void* GetFacade(int id) = 0;

    // The facade of class `Facade`, or null when the registry has none.
    template <RegisteredFacade Facade>
    Facade* Get() {
        return static_cast<Facade*>(GetFacade(static_cast<int>(FacadeIdOf<Facade>::value)));
    }
};

// The facade of class `Facade` in `registry`; null without a registry or
// when it has none.
template <RegisteredFacade Facade>
Facade* FacadeOf(CFacadeBase* registry) {
    return registry != nullptr ? registry->Get<Facade>() : nullptr;
}
