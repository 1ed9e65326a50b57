// ComponentEntryPoint: the dispatch template a unit's exported entry function hands every
// request to. It creates the instance on open (under the creation lock, with the
// post-construction step), deletes it on close, and passes all else to AUBase.
#pragma once

#include "AUBase.h"

#include <memory>
#include <new>

template <class Class> class ComponentEntryPoint {
  public:
    static OSStatus Dispatch(ComponentParameters* params, Class* obj) {
        if (!params)
            return paramErr;
        if (params->what == kComponentOpenSelect)
            return Open(params->Get<ComponentInstance>(0));
        if (!obj)
            return badComponentInstance;
        if (params->what == kComponentCloseSelect) {
            SetComponentInstanceStorage(params->Get<ComponentInstance>(0), nullptr);
            delete obj;
            return noErr;
        }
        return AUBase::ComponentEntryDispatch(params, obj);
    }

  private:
    // An allocation failure is reported as memFullErr, a thrown status as itself, anything
    // else as -1; the half-built instance is destroyed.
    static OSStatus Open(ComponentInstance instance) {
        if (!instance)
            return paramErr;
        try {
            std::lock_guard<std::mutex> lock(AUBase::InstanceCreationLock());
            std::unique_ptr<Class> unit(new Class(instance));
            unit->PostConstructor();
            SetComponentInstanceStorage(instance, unit.release());
            return noErr;
        } catch (const std::bad_alloc&) {
            return memFullErr;
        } catch (OSStatus status) {
            return status;
        } catch (...) {
            return -1;
        }
    }
};
