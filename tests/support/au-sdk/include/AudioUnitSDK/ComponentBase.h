// Our stand-in for the SDK's component layer: the base of an AudioComponentInstance's
// implementation, the plug-in instance record a factory hands to AudioToolbox, and the factory
// template with the macro that defines a bundle's exported factory function.
#pragma once

#include <AudioUnitSDK/AUConfig.h>
#include <AudioUnitSDK/AUUtility.h>

#include <AudioToolbox/AudioComponent.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>

namespace ausdk {

class ComponentBase {
  public:
    explicit ComponentBase(AudioComponentInstance inInstance);
    virtual ~ComponentBase() = default;
    ComponentBase(const ComponentBase&) = delete;
    ComponentBase(ComponentBase&&) = delete;
    ComponentBase& operator=(const ComponentBase&) = delete;
    ComponentBase& operator=(ComponentBase&&) = delete;

    // Called by the dispatch right after construction and right before destruction.
    void DoPostConstructor();
    void DoPreDestructor();

    [[nodiscard]] AudioComponentInstance GetComponentInstance() const noexcept { return mComponentInstance; }
    // The description the instance's component was registered with (all zero if none).
    [[nodiscard]] AudioComponentDescription GetComponentDescription() const;

    // The plug-in interface's Open and Close.
    static OSStatus AP_Open(void* self, AudioComponentInstance compInstance);
    static OSStatus AP_Close(void* self);

    // Held while an instance is constructed.
    static std::recursive_mutex& InitializationMutex();

  protected:
    virtual void PostConstructor() {}
    virtual void PreDestructor() {}
    virtual void PostConstructorInternal() {}
    virtual void PreDestructorInternal() {}

  private:
    AudioComponentInstance mComponentInstance;
};

// What a factory returns: the plug-in interface first, then how to build and destroy the
// implementation object, which Open constructs into the storage at the end.
struct AudioComponentPlugInInstance {
    AudioComponentPlugInInterface mPlugInInterface{};
    void* (*mConstruct)(void* memory, AudioComponentInstance ci){nullptr};
    void (*mDestruct)(void* memory){nullptr};
    std::array<void*, 2> mPad{}; // keeps the storage on a 16-byte boundary
    UInt32 mInstanceStorage{0};
};

template <class APMethodLookup, class Implementor> class APFactory {
  public:
    static void* Construct(void* memory, AudioComponentInstance compInstance) {
        return new (memory) Implementor(compInstance);
    }
    static void Destruct(void* memory) { static_cast<Implementor*>(memory)->~Implementor(); }

    // The AudioComponentFactoryFunction: room for the object, which Open constructs.
    static AudioComponentPlugInInterface* Factory(const AudioComponentDescription* /*inDesc*/) {
        auto* const acpi = static_cast<AudioComponentPlugInInstance*>(
            std::malloc(offsetof(AudioComponentPlugInInstance, mInstanceStorage) + sizeof(Implementor)));
        if (!acpi)
            return nullptr;
        new (acpi) AudioComponentPlugInInstance{};
        acpi->mPlugInInterface.Open = ComponentBase::AP_Open;
        acpi->mPlugInInterface.Close = ComponentBase::AP_Close;
        acpi->mPlugInInterface.Lookup = APMethodLookup::Lookup;
        acpi->mPlugInInterface.reserved = nullptr;
        acpi->mConstruct = Construct;
        acpi->mDestruct = Destruct;
        return &acpi->mPlugInInterface;
    }

    // Registration at run time, for components that no bundle declares.
    static AudioComponent Register(UInt32 type, UInt32 subtype, UInt32 manuf, CFStringRef name, UInt32 vers,
                                   UInt32 flags = 0) {
        const AudioComponentDescription desc = {type, subtype, manuf, flags, 0};
        return AudioComponentRegister(&desc, name, vers, Factory);
    }
};

} // namespace ausdk

#ifndef AUSDK_EXPORT
#define AUSDK_EXPORT __attribute__((visibility("default")))
#endif

// Defines `extern "C" void* <Class>Factory(const AudioComponentDescription*)`, the function a
// bundle exports and its Info.plist names, for the final class `Class` and a factory template
// such as ausdk::AUBaseFactory.
#define AUSDK_COMPONENT_ENTRY(FactoryType, Class)                                                            \
    extern "C" AUSDK_EXPORT void* Class##Factory(const AudioComponentDescription* inDesc);                   \
    extern "C" void* Class##Factory(const AudioComponentDescription* inDesc) {                               \
        return FactoryType<Class>::Factory(inDesc);                                                          \
    }
