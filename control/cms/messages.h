// The texts the CMS engine and the device layer leave for the control, as
// the pages read them back through GetLastErrorInfo.
#pragma once

namespace cms::msg {

// Key modules.
inline constexpr const char* kLoadPkcs11RsaKey = "加载引擎库pkcs11_rsa_key.dll失败";
// LoadKeyModule sets the kInit texts when ENGINE_init fails for that module, and the kLoad texts
// when the dynamic load fails.
inline constexpr const char* kInitPkcs11RsaKey = "初始化引擎库pkcs11_rsa_key.dll失败";
inline constexpr const char* kLoadCapi = "加载引擎库capi.dll失败";
inline constexpr const char* kInitCapi = "初始化引擎库capi.dll失败";
inline constexpr const char* kLoadGmEngine = "加载引擎库gmEngine.dll失败";
inline constexpr const char* kInitGmEngine = "初始化引擎库gmEngine.dll失败";

// Keys and certificates.
inline constexpr const char* kCertConvert1 = "证书编码转换失败1[p7_ready]";
inline constexpr const char* kCertConvert2 = "证书编码转换失败2[p7_ready]";
inline constexpr const char* kCertConvert3 = "证书编码转换失败3[p7_ready]";
inline constexpr const char* kPrivateKeyReady = "加载私钥对象失败[p7_ready]";
inline constexpr const char* kPrivateKey = "加载私钥对象失败!";
inline constexpr const char* kCertObject = "加载证书对象失败!";

// Signing and verifying.
inline constexpr const char* kSetSigner = "设置签名对象失败!";
inline constexpr const char* kSetSignerAttribute = "设置签名对象属性失败!";
inline constexpr const char* kSetSignerCert = "设置签名对象证书失败!";
inline constexpr const char* kSetP7Content = "设置P7签名对象证书失败!";
inline constexpr const char* kSignInit = "P7签名初始化失败!";
inline constexpr const char* kSignWrite = "P7签名写操作失败!";
inline constexpr const char* kSignFinal = "P7签名操作失败!";
inline constexpr const char* kVerifyFailed = "签名验证失败!";
inline constexpr const char* kEmptyContent = "签名原文为空!";

// Enveloping and opening.
inline constexpr const char* kEncryptInit = "加密初始化失败!";
inline constexpr const char* kEncryptFailed = "加密失败!";
inline constexpr const char* kReadSource = "读取源文件失败!";
inline constexpr const char* kWriteEncrypted = "写加密文件失败!";
inline constexpr const char* kReadEncrypted = "读取加密文件失败!";
inline constexpr const char* kWriteDecrypted = "写解密文件失败!";
inline constexpr const char* kNotP7 = "转换P7失败!";

// Devices (SKF).
inline constexpr const char* kLoadDevice = "加载设备失败!请确认是否插入USBKEY!";
inline constexpr const char* kLoadDeviceList = "加载设备失败,请确认是否插入USBKEY";
inline constexpr const char* kNoDeviceListed = "未枚举到设备，请确认是否插入USBKEY";
inline constexpr const char* kOpenDevice = "打开设备失败!";
inline constexpr const char* kOpenApplication = "打开设备应用失败!";
inline constexpr const char* kEnumApplication1 = "枚举设备应用1失败!";
inline constexpr const char* kEnumApplication2 = "枚举设备应用2失败!";
// Holds a %d conversion, so it must be formatted with an int before it is shown.
inline constexpr const char* kPinRejectedEngine = "登录设备失败，口令是否正确,您还有%d次尝试机会!!!!!!";
inline constexpr const char* kPinRejectedSelect = "登录设备失败，口令是否正确,您还有%d次尝试机会!!";
inline constexpr const char* kEnumContainers = "枚举容器失败!";

// Devices (PKCS#11).
inline constexpr const char* kNoConfiguration = "获取配置文件信息失败";
// WithPath fills %s with the library path, into a 1200-byte buffer that cuts longer results.
inline constexpr const char* kLoadP11 = "加载p11库(%s)失败";
// Also set when C_Initialize fails, not only when C_GetFunctionList does.
inline constexpr const char* kP11Functions = "获取p11函数库(%s)失败";
// Set when either C_GetSlotList call fails, or when the second call finds no slot.
inline constexpr const char* kP11Slots = "获取设备信息失败";
// Set when the first slot query counts no slot with a token; an empty error.txt is written then
// too.
inline constexpr const char* kNoToken = "未发现UKEY设备";
// Opening a session on the first slot failed; the login attempt then moves on to the next library.
inline constexpr const char* kP11Session = "打开设备会话失败";
// C_Login refused the PIN for the normal user.
inline constexpr const char* kP11Login = "登录UKEY失败,密码错误,重复次数过多会锁死UKEY.";
// Checked only once a session is open, so an empty PIN is reported only when a token is present.
inline constexpr const char* kEmptyPin = "密码为空,请输入密码!";

// Certificate selection.
inline constexpr const char* kOpenMyStore = "打开MY容器失败!";
inline constexpr const char* kChooseCertificate = "请选择证书";

}  // namespace cms::msg
