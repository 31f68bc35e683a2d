// Keeps the SDK core archive non-empty while its folders are being filled.
namespace zqktv {
int SdkCoreAnchor() { return 0; }
}  // namespace zqktv
