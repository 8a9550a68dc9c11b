// The update client's calls: /updateApi/checkUpdate, the catalogue and files
// under /updateApi/getUpdate/Brevik/<version>/, and the driver files the
// environment repair fetches under /drivers/<version>/[<folder>/]<file>.
#include <cctype>

#include "sim/authority/calls.h"
#include "sim/authority/text_util.h"

namespace authority {
namespace {

// The file part of a download address: percent escapes decoded, and '\'
// (sent as it stands or escaped) taken as a separator like '/'.
std::string Normal(const std::string& text) {
  // Only '%' followed by two hex digits is decoded; "%zz" or a trailing '%' stays as it is.
  // Decoding runs before the separator pass, so an escaped backslash, as in "a%5Cb", also ends as
  // "a/b".
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  for (char& ch : decoded)
    if (ch == '\\') ch = '/';
  return decoded;
}

HttpAnswer NotFound(const std::string& what) {
  HttpAnswer a;
  a.status = 404;
  a.body = what + " not found\n";
  return a;
}

HttpAnswer FileAnswer(const std::string& bytes, const char* type = "application/octet-stream") {
  HttpAnswer a;
  a.contentType = type;
  a.body = bytes;
  return a;
}

// The answer is JSON, unlike the XML calls. A missing version still gets HTTP 200, with the
// missing-field code in rtnCode.
HttpAnswer CheckUpdate(const Call& c, Services& s) {
  Json::Value v(Json::objectValue);
  if (!c.Has("version")) {
    v["rtnCode"] = codes::kMissingField;
    v["rtnMsg"] = "缺少参数version";
  } else {
    const UpdateVersion* latest = s.world.Latest();
    // newer holds only when a latest version exists and CompareVersions puts it above the
    // client's. Otherwise isUpdate is "no" and both address fields are empty.
    bool newer = latest && CompareVersions(latest->version, c.Field("version")) > 0;
    v["rtnCode"] = codes::kOk;
    v["rtnMsg"] = newer ? "发现新版本" : "已是最新版本";
    v["isUpdate"] = newer ? "yes" : "no";
    v["newVersion"] = newer ? latest->version : "";
    v["xmlAddr"] = newer ? latest->xmlAddr : "";
  }
  HttpAnswer a;
  a.contentType = "application/json;charset=UTF-8";
  a.body = ToJson(v);
  return a;
}

// The catalogue of one version: one folder element whose files are fetched
// from this same download path.
std::string Catalogue(const UpdateVersion& u, const std::string& downloadBase) {
  // urlPath is the download path passed in, and every file gets the catalogue's own version as
  // fileVersion.
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<update version=\"" +
                    XmlEscape(u.version) + "\">\n  <folder urlPath=\"" + XmlEscape(downloadBase) +
                    "\" localPath=\"" + XmlEscape(u.localPath) + "\">\n";
  for (const UpdateFile& f : u.files)
    xml += "    <file fileName=\"" + XmlEscape(f.fileName) + "\" fileVersion=\"" +
           XmlEscape(u.version) + "\"/>\n";
  return xml + "  </folder>\n</update>\n";
}

HttpAnswer GetUpdate(const Call& c, Services& s) {
  std::string rest = Normal(c.rest);
  size_t slash = rest.find('/');
  if (slash == std::string::npos) return NotFound("update file");
  // The split is at the first slash, after normalising: "1.2/sub%5Cx.dll" gives version "1.2" and
  // file "sub/x.dll".
  std::string version = rest.substr(0, slash), file = rest.substr(slash + 1);
  for (const UpdateVersion& u : s.world.updates) {
    if (u.version != version) continue;
    // Within a version, the catalogue name is matched ahead of the file names. Stored file names
    // are normalised like the request, so a stored "sub\x.dll" matches "sub/x.dll".
    if (file == u.xmlAddr)
      return FileAnswer(Catalogue(u, c.baseUrl + "/updateApi/getUpdate/Brevik"),
                        "text/xml;charset=UTF-8");
    for (const UpdateFile& f : u.files)
      if (Normal(f.fileName) == file) return FileAnswer(f.bytes);
  }
  return NotFound("update file");
}

HttpAnswer GetDriver(const Call& c, Services& s) {
  std::string rest = Normal(c.rest);
  for (const DriverFile& d : s.world.drivers) {
    // Each file is matched on version, optional folder and file name, e.g. "3/x64/a.sys", or
    // "3/a.sys" when the folder is empty. Stored names are not normalised here, unlike in
    // GetUpdate.
    std::string path = d.version + "/" + (d.folder.empty() ? "" : d.folder + "/") + d.fileName;
    if (path == rest) return FileAnswer(d.bytes);
  }
  return NotFound("driver file");
}

}  // namespace

// Emits one package per distinct (version, folder, localPath), in order of first appearance, each
// listing every driver file of that group. The done list stops a group from being emitted twice.
std::string DriverCatalogue(const World& world, const std::string& baseUrl) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<drivers version=\"1\">\n";
  std::vector<const DriverFile*> done;
  for (const DriverFile& d : world.drivers) {
    bool seen = false;
    for (const DriverFile* p : done)
      seen =
          seen || (p->version == d.version && p->folder == d.folder && p->localPath == d.localPath);
    if (seen) continue;
    done.push_back(&d);
    xml += "  <package urlPath=\"" + XmlEscape(baseUrl + "/drivers") + "\" localPath=\"" +
           XmlEscape(d.localPath) + "\" folderName=\"" + XmlEscape(d.folder) +
           "\" dirverVersion=\"" + XmlEscape(d.version) + "\">\n";
    for (const DriverFile& f : world.drivers)
      if (f.version == d.version && f.folder == d.folder && f.localPath == d.localPath)
        xml += "    <file fileName=\"" + XmlEscape(f.fileName) + "\"/>\n";
    xml += "  </package>\n";
  }
  return xml + "</drivers>\n";
}

// The two prefix routes carry two extra flags beside their handlers.
void AddUpdateCalls(std::vector<CallEntry>& table) {
  table.push_back({"/updateApi/checkUpdate", CheckUpdate});
  table.push_back({"/updateApi/getUpdate/Brevik/", GetUpdate, true, true});
  table.push_back({"/drivers/", GetDriver, true, true});
}

}  // namespace authority
