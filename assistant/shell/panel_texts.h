// Texts of the certificate panel and the arrival balloon, worked out from
// KeyState's fields.
#pragma once

#include <string>

// The first ten characters (year, month, day) of a date longer than seven
// characters; a shorter text unchanged.
std::string DisplayDate(const std::string& date);
// "RSA" for sha1WithRSAEncryption, "SM2" for both SM2 identifiers, "未知"
// for anything else.
std::string AlgorithmName(const std::string& oid);
// "UKey内有 %d 个电子印章", or "UKey内 无 电子印章" for none.
std::string SealCountText(int count);
// The arrival balloon's body by days left: expired, within 90 days, or fine.
std::string ArrivalBalloonBody(int certCount, const std::string& daysLeft);
