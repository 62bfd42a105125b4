// A "vulkan-1.dll" that lacks vkGetInstanceProcAddr, as a broken or foreign
// DLL of that name would.
extern "C" __declspec(dllexport) int vkSomethingElse() { return 0; }
