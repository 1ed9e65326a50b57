# Ferrovox's identity: every name, vendor string, code, ID and URI that a host, a bundle or a
# session sees. This file is the one place they are written. The build reads the values here
# (Info.plist, bundle names) and engine/ProductIdentity.h.in hands them to every shell and tool.
# The version is the project's (the top-level CMakeLists.txt); nothing else restates it.
# Changing a code or ID here breaks saved sessions in every host: they identify plug-ins by them.

set(FERROVOX_VENDOR "quillstone")
set(FERROVOX_VENDOR_URL "https://quillstone.example/")
set(FERROVOX_PRODUCT "Ferrovox")
set(FERROVOX_PRODUCT_STRING "quillstone Ferrovox")
set(FERROVOX_MONO_PRODUCT "Ferrovox Mono")
set(FERROVOX_DESCRIPTION "Console channel strip (stereo)")
set(FERROVOX_MONO_DESCRIPTION "Console channel strip, every channel on its own")

# VST 2.4: the unique ID (four characters, the first in the most significant byte) and the
# vendor version the plug-in reports; the vendor version is fixed, not the project version.
set(FERROVOX_VST_UNIQUE_ID "fvq8")
set(FERROVOX_VST_VENDOR_VERSION 1000)

# LV2 plug-in URIs, and the base of the custom unit URIs the Turtle files declare.
set(FERROVOX_LV2_URI "https://quillstone.example/plugins/ferrovox")
set(FERROVOX_LV2_MONO_URI "https://quillstone.example/plugins/ferrovox-mono")
set(FERROVOX_LV2_UNIT_BASE "https://quillstone.example/plugins/units#")

# Audio Unit registration: component type, manufacturer and subtypes, bundle identifier prefix.
set(FERROVOX_AU_TYPE "aufx")
set(FERROVOX_AU_MANUFACTURER "Frvx")
set(FERROVOX_AU_SUBTYPE "Fvst")
set(FERROVOX_AU_MONO_SUBTYPE "Fvmn")
set(FERROVOX_AU_BUNDLE_ID_PREFIX "com.ferrovox.audiounit.")
