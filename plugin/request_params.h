// The named parameters of one plug-in request, as the page sent them (bytes
// as received, no decoding).
#pragma once

#include <string>

struct RequestParams {
  // Kept from one request to the next until a request sets them again.
  bool keyin = false;
  std::string EncData;
  std::string szExOid;
  std::string KeySN;

  // Cleared after every request.
  std::string label;
  std::string OldPwd;
  std::string Pwd;
  std::string Srcdata;
  std::string AuthType;
  std::string certType;  // one character
  std::string sealType;
  std::string certpem;
  std::string SerData;
  std::string SignNum;  // decimal text
  std::string BatchData;
  std::string KeyName;
  std::string KeyType;

  // Empties the fields that live for one request only.
  void ClearPerRequest();
};
