// Placeholder so a folder with no sources yet still forms a library.
namespace vnsm_empty_unit {}
