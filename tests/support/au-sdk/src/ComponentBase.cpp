/*
 * Carries a plug-in instance from the host's open call to its close call. AP_Open constructs the
 * implementation inside the interface block's own storage and runs the post-construction hooks,
 * all under one shared mutex. AP_Close runs the pre-destruction hooks, destroys the object and
 * frees the block.
 */
#include <AudioUnitSDK/ComponentBase.h>

#include <cstdlib>

namespace ausdk {

ComponentBase::ComponentBase(AudioComponentInstance inInstance) : mComponentInstance(inInstance) {}

std::recursive_mutex& ComponentBase::InitializationMutex() {
    static std::recursive_mutex global;
    return global;
}

void ComponentBase::DoPostConstructor() {
    PostConstructorInternal();
    PostConstructor();
}

// Mirrors DoPostConstructor in reverse, so PreDestructor runs while the internal setup is still in
// place.
void ComponentBase::DoPreDestructor() {
    PreDestructor();
    PreDestructorInternal();
}

AudioComponentDescription ComponentBase::GetComponentDescription() const {
    AudioComponentDescription desc{};
    const AudioComponent component = AudioComponentInstanceGetComponent(mComponentInstance);
    if (component && AudioComponentGetDescription(component, &desc) == noErr)
        return desc;
    return {};
}

// On failure the instance's memory is released here, and the host does not call Close.
OSStatus ComponentBase::AP_Open(void* self, AudioComponentInstance compInstance) {
    OSStatus result = noErr;
    auto* const acpi = static_cast<AudioComponentPlugInInstance*>(self);
    ComponentBase* constructed = nullptr;
    try {
        // The mutex is recursive, so opening another component on this thread during construction
        // does not deadlock.
        const std::lock_guard guard{InitializationMutex()};
        constructed = static_cast<ComponentBase*>(acpi->mConstruct(&acpi->mInstanceStorage, compInstance));
        constructed->DoPostConstructor();
    }
    // If mConstruct threw, constructed is still null and there is no object to destroy.
    AUSDK_Catch(result) if (result != noErr) {
        if (constructed)
            acpi->mDestruct(&acpi->mInstanceStorage);
        std::free(acpi);
    }
    return result;
}

OSStatus ComponentBase::AP_Close(void* self) {
    OSStatus result = noErr;
    try {
        auto* const acpi = static_cast<AudioComponentPlugInInstance*>(self);
        auto* const implementation = reinterpret_cast<ComponentBase*>(&acpi->mInstanceStorage);
        implementation->DoPreDestructor();
        acpi->mDestruct(&acpi->mInstanceStorage);
        std::free(self);
    }
    AUSDK_Catch(result) return result;
}

} // namespace ausdk
