// Page actions: the payment of an order, the upload of an unlock request's
// documents, and the data the pages show.
#include "sim/authority/pages.h"

#include "sim/authority/authority_service.h"
#include "sim/authority/text_util.h"

namespace authority {
namespace {

// The content type comes from the name's suffix: "app.min.js" ends in .js and is served as
// JavaScript, and anything unknown is served as octet-stream.
const char* TypeOf(std::string_view name) {
  auto ends = [&](std::string_view ext) {
    return name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html;charset=UTF-8";
  if (ends(".js")) return "text/javascript;charset=UTF-8";
  if (ends(".css")) return "text/css;charset=UTF-8";
  if (ends(".png")) return "image/png";
  return "application/octet-stream";
}

// A short page of its own for the outcome of a form post.
HttpAnswer ResultPage(int status, const std::string& title, const std::string& text) {
  HttpAnswer a;
  a.status = status;
  a.contentType = "text/html;charset=UTF-8";
  // Title and text are escaped before going into the markup, and the result paragraph's class is
  // ok for status 200 and error for every other status.
  a.body = "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"UTF-8\"><title>" +
           XmlEscape(title) +
           "</title><link rel=\"stylesheet\" href=\"style.css\"></head><body><main class=\"card\">"
           "<h1>" +
           XmlEscape(title) + "</h1><p id=\"result\" class=\"" + (status == 200 ? "ok" : "error") +
           "\">" + XmlEscape(text) + "</p></main></body></html>\n";
  return a;
}

HttpAnswer JsonPage(const Json::Value& v, int status = 200) {
  HttpAnswer a;
  a.status = status;
  a.contentType = "application/json;charset=UTF-8";
  a.body = ToJson(v);
  return a;
}

// Returns the value of the first "name=" in a header. A quoted value runs to the next quote (an
// unclosed quote gives empty); a bare one runs to the next ';' or the end, so boundary=abc gives
// abc.
std::string HeaderParam(const std::string& header, const std::string& name) {
  size_t at = header.find(name + "=");
  if (at == std::string::npos) return {};
  size_t start = at + name.size() + 1;
  if (start < header.size() && header[start] == '"') {
    size_t end = header.find('"', start + 1);
    return end == std::string::npos ? std::string() : header.substr(start + 1, end - start - 1);
  }
  size_t end = header.find(';', start);
  return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

bool ParseMultipart(const std::string& body, const std::string& boundary,
                    std::vector<FormPart>& parts) {
  if (boundary.empty()) return false;
  const std::string delimiter = "--" + boundary;
  // Anything before the first delimiter is a preamble and is skipped. Parts are appended to
  // `parts`, which is not cleared, and any found before a failure stay in it.
  size_t at = body.find(delimiter);
  if (at == std::string::npos) return false;
  // Trace for --B CRLF Content-Disposition: form-data; name="n" CRLF CRLF 42 CRLF --B--: after the
  // first --B comes CRLF, and the head ends at the blank line. The data runs up to the next
  // CRLF--B, giving bytes 42. at then points at that --B, whose trailing -- returns true.
  for (;;) {
    at += delimiter.size();
    if (body.compare(at, 2, "--") == 0) return true;  // the closing delimiter
    if (body.compare(at, 2, "\r\n") != 0) return false;
    size_t headEnd = body.find("\r\n\r\n", at + 2);
    if (headEnd == std::string::npos) return false;
    std::string head = body.substr(at + 2, headEnd - at - 2);
    // The CRLF before the next delimiter belongs to the delimiter, not to the part's bytes.
    size_t next = body.find("\r\n" + delimiter, headEnd + 4);
    if (next == std::string::npos) return false;
    FormPart part;
    std::string lower = head;
    // The head is lowercased only to find the header in any case; the line is cut from the
    // original head, so parameter values keep their case.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t disposition = lower.find("content-disposition:");
    if (disposition == std::string::npos) return false;
    // When Content-Disposition is the head's last line, find gives npos, and the substring runs to
    // the end.
    std::string line = head.substr(disposition, head.find("\r\n", disposition) - disposition);
    part.name = HeaderParam(line, "name");
    part.fileName = HeaderParam(line, "filename");
    part.bytes = body.substr(headEnd + 4, next - headEnd - 4);
    parts.push_back(part);
    at = next + 2;
  }
}

HttpAnswer AuthorityService::HandlePage(const HttpRequest& request, const std::string& page) {
  const bool post = request.method == "POST";
  // The data pages answer any method and read onlyNum from the query string, not the body.
  if (page == "data/order" || page == "data/unlock" || page == "data/applications") {
    Json::Value v(Json::objectValue);
    std::string onlyNum = QueryValue(request.target, "onlyNum");
    if (page == "data/order") {
      Order* o = world_.FindOrder(onlyNum);
      if (!o) return JsonPage(Json::Value("订单不存在"), 404);
      const Holder* h = world_.FindHolder(o->holder);
      v["onlyNum"] = o->onlyNum;
      v["business"] = o->business;
      v["subject"] = h ? h->subject : "";
      v["amount"] = o->amount;
      v["pay"] = o->payRequired;
      v["paid"] = o->paid;
    } else if (page == "data/unlock") {
      auto it = world_.unlocks.find(onlyNum);
      if (it == world_.unlocks.end()) return JsonPage(Json::Value("找回密码申请不存在"), 404);
      const Holder* h = world_.FindHolder(it->second.holder);
      v["onlyNum"] = it->second.onlyNum;
      v["mode"] = it->second.mode;
      v["subject"] = h ? h->subject : "";
      v["uploaded"] = it->second.uploaded;
    } else {
      Json::Value& apps = v["applications"] = Json::Value(Json::arrayValue);
      for (const auto& [uuid, a] : world_.applications) {
        const Holder* h = world_.FindHolder(a.holder);
        Json::Value item;
        item["uuid"] = uuid;
        item["onlyNum"] = a.onlyNum;
        item["uniqueId"] = a.uniqueId;
        item["certType"] = a.certType;
        item["subject"] = h ? h->subject : "";
        item["status"] = a.status;
        apps.append(item);
      }
      Json::Value& issues = v["issues"] = Json::Value(Json::arrayValue);
      for (const auto& [certId, r] : world_.issues) {
        const Holder* h = world_.FindHolder(r.holder);
        Json::Value item;
        item["certId"] = certId;
        item["adminId"] = r.adminId;
        item["certType"] = r.certType;
        item["issueType"] = r.issueType;
        item["subject"] = h ? h->subject : "";
        item["status"] = r.status;
        issues.append(item);
      }
    }
    return JsonPage(v);
  }
  // Paying can be repeated: an order that is already paid answers success again without adding a
  // second payment record.
  if (page == "pay" && post) {
    std::string onlyNum;
    for (const auto& [k, val] : ParseUrlForm(request.body))
      if (k == "onlyNum") onlyNum = val;
    Order* o = world_.FindOrder(onlyNum);
    if (!o) return ResultPage(404, "支付失败", "订单不存在：" + onlyNum);
    if (!o->payRequired) return ResultPage(409, "支付失败", "该订单无需支付");
    if (o->paid)
      return ResultPage(200, "支付成功", "订单" + onlyNum + "已支付，请返回证书助手继续办理");
    o->paid = true;
    world_.payments.push_back({onlyNum, o->amount, "page", NowSeconds()});
    return ResultPage(200, "支付成功",
                      "订单" + onlyNum + "已支付" + o->amount + "元，请返回证书助手继续办理");
  }
  if (page == "upload" && post) {
    std::string type = request.Header("Content-Type");
    std::vector<FormPart> parts;
    // The boundary comes from the Content-Type parameter; a post that is not multipart, or that
    // does not parse, gets a 400.
    if (type.find("multipart/form-data") == std::string::npos ||
        !ParseMultipart(request.body, HeaderParam(type, "boundary"), parts))
      return ResultPage(400, "上传失败", "请求不是有效的文件上传");
    std::string onlyNum;
    std::vector<std::string> files;
    for (const FormPart& p : parts) {
      // onlyNum is the last plain field of that name. File parts with empty bytes are skipped, so
      // choosing no file counts as no upload.
      if (p.name == "onlyNum" && p.fileName.empty()) onlyNum = p.bytes;
      if (!p.fileName.empty() && !p.bytes.empty()) files.push_back(p.fileName);
    }
    auto it = world_.unlocks.find(onlyNum);
    if (it == world_.unlocks.end())
      return ResultPage(404, "上传失败", "找回密码申请不存在：" + onlyNum);
    if (files.empty()) return ResultPage(400, "上传失败", "请选择要上传的申请材料");
    Unlock& u = it->second;
    // Uploads accumulate across posts. With autoActivate the request is activated by this upload;
    // otherwise activated stays as it was.
    u.uploads.insert(u.uploads.end(), files.begin(), files.end());
    u.uploaded = true;
    if (u.autoActivate) u.activated = true;
    return ResultPage(200, "上传成功",
                      "已收到" + std::to_string(files.size()) +
                          "份申请材料，审核通过后请致电客服获取解锁码，并在证书助手中完成认证");
  }
  // Everything past the actions is a built-in file, served only for GET and HEAD; an empty page
  // name means index.html.
  if (request.method != "GET" && request.method != "HEAD")
    return ResultPage(405, "请求无效", "不支持的请求方法");
  std::string name = page.empty() ? "index.html" : page;
  const PageFile* file = FindPageFile(name);
  if (!file) return ResultPage(404, "页面不存在", name);
  HttpAnswer a;
  a.contentType = TypeOf(name);
  // Copies the built-in bytes into the answer's own body.
  a.body = std::string(file->bytes);
  return a;
}

}  // namespace authority
