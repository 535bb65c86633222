// The capture server's start arguments, read as the server reads them: Java's number and text
// rules, and its own refusals with their messages, so that a client sending what a phone would
// refuse is refused here too.
#include "tools/SimDir.h"
#include "tools/fake-phone/PhoneServer.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace FakePhone
{
namespace
{
// The raw arguments, the warnings about unknown keys and the accepted options all go through here
// into one log, in the order they arise.
void Log(const std::string& line)
{
    Sim::AppendLine("phone.log", line);
}

// Works on its own copy of the text. The cast to unsigned char matters because tolower is
// undefined for a negative char, which a byte above 127 can be.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The counterpart of Lower, used only to build the log level message, where the value is shown in
// capitals.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// As Java reads a boolean: "true" in any case, anything else false.
bool ParseBool(const std::string& value)
{
    return Lower(value) == "true";
}

// The value of c as a digit of the radix, or -1 if it is none. Letters count from 10 in either
// case, so 'f' is 15 in radix 16 and -1 in radix 10.
int Digit(char c, int radix)
{
    // 99 is above every radix that digits and letters can serve, so any other character falls
    // through to -1.
    int d = 99;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'z')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
        d = c - 'A' + 10;
    return d < radix ? d : -1;
}

// As Integer.parseInt and Long.parseLong: an optional sign, then digits of the radix only,
// within the type's range.
bool ParseJavaInteger(const std::string& value, int radix, long long min, long long max, long long& out,
                      std::string& error)
{
    // The message is set before any check, so each early return below can simply give false; it is
    // cleared again once the whole text has been taken.
    error =
        "For input string: " + Quoted(value) + (radix == 10 ? "" : " under radix " + std::to_string(radix));
    const bool negative = !value.empty() && value[0] == '-';
    const std::size_t first = !value.empty() && (value[0] == '-' || value[0] == '+') ? 1 : 0;
    // An empty text and a lone sign both end here: the length equals the number of sign characters
    // skipped.
    if (value.size() == first)
        return false;
    // The largest magnitude allowed for this sign. For an int that is 2147483647, or 2147483648
    // after a minus. The subtraction is done unsigned because negating the lowest long long would
    // overflow.
    const unsigned long long limit =
        negative ? 0ull - static_cast<unsigned long long>(min) : static_cast<unsigned long long>(max);
    unsigned long long v = 0;
    for (std::size_t i = first; i < value.size(); ++i)
    {
        const int d = Digit(value[i], radix);
        // Tests v * radix + d <= limit without computing a product that could overflow. For a
        // positive int, v = 214748364 with d = 7 gives (2147483647 - 7) / 10 = 214748364 and
        // passes; with d = 8 the quotient is 214748363, so the number is refused. After a minus
        // the limit is one higher and the 8 passes.
        if (d < 0 || v > (limit - static_cast<unsigned>(d)) / static_cast<unsigned>(radix))
            return false;
        v = v * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    }
    // The negation also happens unsigned, so that a magnitude of 2 to the 63rd turns into the
    // lowest long long without signed overflow. out is written only here, so a refused text leaves
    // the caller's value alone.
    out = negative ? static_cast<long long>(0ull - v) : static_cast<long long>(v);
    error.clear();
    return true;
}

// The 32-bit form: the range is enforced during parsing, so the cast below cannot lose anything.
// On failure out keeps its old value and error holds the message. In radix 16 "7fffffff" is the
// highest accepted text; "ffffffff" is out of range and does not wrap to -1.
bool ParseJavaInt(const std::string& value, int& out, std::string& error, int radix = 10)
{
    long long v = 0;
    if (!ParseJavaInteger(value, radix, -2147483648LL, 2147483647LL, v, error))
        return false;
    out = static_cast<int>(v);
    return true;
}

// As Float.parseFloat: blanks and control characters around are ignored; an optional sign, then
// "NaN", "Infinity", a decimal number with an optional exponent, or a hexadecimal one with its
// binary exponent; a final f, F, d or D is allowed after a number.
bool ParseJavaFloat(const std::string& value, float& out, std::string& error)
{
    // Trims everything up to and including the blank at both ends, which covers tabs and line
    // breaks. The unsigned cast keeps bytes above 127 from comparing as negative and being trimmed
    // too.
    std::size_t from = 0, to = value.size();
    while (from < to && static_cast<unsigned char>(value[from]) <= ' ')
        ++from;
    while (to > from && static_cast<unsigned char>(value[to - 1]) <= ' ')
        --to;
    const std::string text = value.substr(from, to - from);
    if (text.empty())
    {
        error = "empty String";
        return false;
    }
    // Quotes the value as it was given, before trimming; as in ParseJavaInteger the message stands
    // until a success clears it.
    error = "For input string: " + Quoted(value);
    // i is the reading position in text for all that follows; the digits lambda moves it on.
    std::size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    const bool negative = text[0] == '-';
    const std::string rest = text.substr(i);
    // The two words must match exactly in case, and no f or d suffix is taken after them. A sign
    // before NaN is accepted and has no effect.
    if (rest == "NaN" || rest == "Infinity")
    {
        out = rest == "NaN" ? NAN : (negative ? -INFINITY : INFINITY);
        error.clear();
        return true;
    }
    // Moves i past a run of digits and returns how many there were, so the caller can tell an
    // empty run from a present one.
    auto digits = [&](bool hex)
    {
        const std::size_t start = i;
        while (i < text.size() && (hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                                       : std::isdigit(static_cast<unsigned char>(text[i]))))
            ++i;
        return i - start;
    };
    // Looks at the text after the sign, so "-0x1p3" is recognised as hexadecimal too.
    const bool hex = rest.size() > 1 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X');
    if (hex)
        i += 2;
    // Digits before and after the point are counted together: "1." and ".5" are both numbers,
    // while "." alone has a count of 0 and is refused.
    std::size_t count = digits(hex);
    if (i < text.size() && text[i] == '.')
    {
        ++i;
        count += digits(hex);
    }
    if (!count)
        return false;
    // In a hexadecimal number 'e' is itself a digit, so the exponent is marked by 'p'. "0x1p3" is
    // 1 times 2 to the 3rd, which is 8.
    const char exponent = hex ? 'p' : 'e';
    if (i < text.size() && std::tolower(static_cast<unsigned char>(text[i])) == exponent)
    {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        // The exponent's digits are decimal in both forms, and there must be at least one: "1e"
        // and "1e+" are refused.
        if (!digits(false))
            return false;
    }
    else if (hex)
        return false;
    // Marks where the number stops, before a possible type suffix, so that the suffix is not part
    // of what is converted.
    const std::size_t end = i;
    if (i < text.size() && std::string("fFdD").find(text[i]) != std::string::npos)
        ++i;
    // Anything left over, such as the second letter in "1ff", makes the whole text invalid.
    if (i != text.size())
        return false;
    // The syntax has been checked in full by now, so strtod needs no end pointer. The piece starts
    // at 0 and therefore includes the sign.
    out = static_cast<float>(std::strtod(text.substr(0, end).c_str(), nullptr));
    error.clear();
    return true;
}

// As Java's String.split with one character: no separator gives the text itself; otherwise
// trailing empty parts are dropped.
std::vector<std::string> Split(const std::string& text, char separator)
{
    // Needed as a case of its own: an empty text must give one empty part, but the trimming at the
    // end would leave none.
    if (text.find(separator) == std::string::npos)
        return {text};
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (;;)
    {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            break;
        from = at + 1;
    }
    // Only parts at the end go; those in front or between stay. "a::b" gives three parts,
    // "100:200:0:0:" gives four, and ":" gives none at all, so callers must not assume a first
    // part.
    while (!parts.empty() && parts.back().empty())
        parts.pop_back();
    return parts;
}

// "width:height:x:y": a positive size at an offset that is not negative.
bool ParseCrop(const std::string& value, std::string& error)
{
    // The numbers are only checked here and not handed back. Because trailing empty parts are
    // dropped, a closing colon after the fourth value does not change the count.
    const auto tokens = Split(value, ':');
    if (tokens.size() != 4)
    {
        error = "Crop must contains 4 values separated by colons: " + Quoted(value);
        return false;
    }
    int width = 0, height = 0, x = 0, y = 0;
    // The size is read and judged before the offset is even parsed, so with several mistakes in
    // one value it is the size that gets reported.
    if (!ParseJavaInt(tokens[0], width, error) || !ParseJavaInt(tokens[1], height, error))
        return false;
    if (width <= 0 || height <= 0)
    {
        error = "Invalid crop size: " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    if (!ParseJavaInt(tokens[2], x, error) || !ParseJavaInt(tokens[3], y, error))
        return false;
    if (x < 0 || y < 0)
    {
        error = "Invalid crop offset: " + std::to_string(x) + ":" + std::to_string(y);
        return false;
    }
    return true;
}

// "<width>x<height>": two whole numbers; this server version takes any, zero and negative ones
// too.
bool ParseCameraSize(const std::string& value, std::string& error)
{
    // The separator is a lower-case x only: "1920x1080" has two parts, "1920X1080" has one and is
    // refused.
    const auto tokens = Split(value, 'x');
    if (tokens.size() != 2)
    {
        error = "Invalid size format (expected <width>x<height>): " + Quoted(value);
        return false;
    }
    int width = 0, height = 0;
    // The second number is parsed only if the first was good, so error describes the first bad
    // one.
    return ParseJavaInt(tokens[0], width, error) && ParseJavaInt(tokens[1], height, error);
}

// "sensor", two whole numbers "<w>:<h>", both above 0, or else the first part as a real number
// that is not below 0: a ratio of 0 (or one that rounds to 0, or -0) is taken, and a real number
// that is not a number gets through, as a comparison lets it.
bool ParseAspectRatio(const std::string& value, std::string& error)
{
    if (value == "sensor")
        return true;
    // The number of parts picks the form: two are a pair of whole numbers; one, or more than two,
    // are judged by the first part alone as a real number. "16:" loses its empty end and is read
    // as the ratio 16.
    const auto tokens = Split(value, ':');
    bool valid = true;
    if (tokens.size() == 2)
    {
        int w = 0, h = 0;
        if (!ParseJavaInt(tokens[0], w, error) || !ParseJavaInt(tokens[1], h, error))
            return false;
        valid = w > 0 && h > 0;
    }
    else if (tokens.empty())
    {
        // Reached for a value of nothing but colons. There is no first part to read, and the
        // message is that of a Java array index out of bounds.
        error = "length=0; index=0";
        return false;
    }
    else
    {
        float ratio = 0;
        if (!ParseJavaFloat(tokens[0], ratio, error))
            return false;
        // Written as a negation so that NaN, for which every ordering comparison is false, counts
        // as valid; ratio >= 0 would refuse it.
        valid = !(ratio < 0);
    }
    if (!valid)
        error = "Invalid aspect ratio: " + Quoted(value);
    return valid;
}

// One "key[:type]=value" of a codec option list.
bool ParseCodecOption(const std::string& option, std::string& error)
{
    // Splits at the first '=', so a value may itself contain further ones.
    const std::size_t equals = option.find('=');
    if (equals == std::string::npos)
    {
        error = "'=' expected";
        return false;
    }
    const std::string keyAndType = option.substr(0, equals);
    if (keyAndType.empty())
    {
        error = "Key may not be null";
        return false;
    }
    const std::size_t colon = keyAndType.find(':');
    // Without a colon the type is int: "key=5" is checked like "key:int=5". The type is all that
    // follows the first colon, so a second colon becomes part of it and the option is refused.
    const std::string type = colon == std::string::npos ? "int" : keyAndType.substr(colon + 1);
    const std::string value = option.substr(equals + 1);
    // Targets for the number parsers only; the parsed values are dropped, since just their
    // validity counts.
    long long wide = 0;
    float real = 0;
    if (type == "int")
        return ParseJavaInteger(value, 10, -2147483648LL, 2147483647LL, wide, error);
    if (type == "long")
        return ParseJavaInteger(value, 10, INT64_MIN, INT64_MAX, wide, error);
    if (type == "float")
        return ParseJavaFloat(value, real, error);
    if (type == "string")
        return true;
    error = "Invalid codec option type (int, long, float, str): " + type;
    return false;
}

// A comma-separated list of codec options; a backslash escapes a comma or itself. Empty: none.
bool ParseCodecOptions(const std::string& value, std::string& error)
{
    // True while the last backslash still waits for the character it escapes. Two in a row put one
    // backslash into the option and end the escape.
    bool escape = false;
    std::string option;
    for (const char c : value)
    {
        if (c == '\\')
        {
            if (escape)
                option += '\\';
            escape = !escape;
        }
        else if (c == ',' && escape)
        {
            // An escaped comma is part of the option's text: "a:string=x\,y,b=2" is checked as
            // "a:string=x,y" and then "b=2".
            option += ',';
            escape = false;
        }
        else if (c == ',')
        {
            // A comma with nothing before it passes an empty option on, which fails for want of an
            // '='.
            if (!ParseCodecOption(option, error))
                return false;
            option.clear();
        }
        else
            option += c;
    }
    // The last option has no comma after it, so it is checked here. With nothing left, as for an
    // empty list or after a closing comma, the result is good.
    return option.empty() || ParseCodecOption(option, error);
}

// One of the names, or the server's "<what> <value> not supported".
bool OneOf(const std::string& value, std::initializer_list<const char*> names, const char* what,
           std::string& error)
{
    // The comparison is exact, so "H264" does not match "h264".
    for (const char* name : names)
        if (value == name)
            return true;
    error = std::string(what) + " " + value + " not supported";
    return false;
}
} // namespace

// Checks the version, then takes the key=value pairs in order, then tests the combination. It
// stops at the first refusal, with the reason in error; options read before that stay changed in
// o, so o is only meaningful after true. When a key is repeated, the later value replaces the
// earlier one.
bool ParseServerArgs(const std::vector<std::string>& args, ServerOptions& o, std::string& error)
{
    static const char* const kVersion = "2.7";
    if (args.empty())
    {
        error = "Missing client version";
        return false;
    }
    // The version is a bare first argument, not a pair, and must match exactly. It is tested
    // before anything is logged, so a mismatch leaves no "args" line.
    if (args[0] != kVersion)
    {
        error =
            std::string("The server version (") + kVersion + ") does not match the client (" + args[0] + ")";
        return false;
    }
    // Keys the server knows; the ones the simulation has no use for are checked and ignored.
    static const std::set<std::string> known = {"scid",
                                                "log_level",
                                                "video_bit_rate",
                                                "audio_bit_rate",
                                                "max_size",
                                                "max_fps",
                                                "lock_video_orientation",
                                                "crop",
                                                "control",
                                                "display_id",
                                                "stay_awake",
                                                "video_codec",
                                                "video_codec_options",
                                                "audio",
                                                "audio_codec",
                                                "audio_codec_options",
                                                "audio_source",
                                                "audio_dup",
                                                "video_encoder",
                                                "audio_encoder",
                                                "tunnel_forward",
                                                "show_touches",
                                                "power_off_on_close",
                                                "clipboard_autosync",
                                                "downsize_on_error",
                                                "cleanup",
                                                "power_on",
                                                "list_encoders",
                                                "list_displays",
                                                "list_cameras",
                                                "list_camera_sizes",
                                                "send_device_meta",
                                                "send_frame_meta",
                                                "send_dummy_byte",
                                                "send_codec_meta",
                                                "raw_stream",
                                                "video",
                                                "video_source",
                                                "camera_id",
                                                "camera_size",
                                                "camera_facing",
                                                "camera_ar",
                                                "camera_fps",
                                                "camera_high_speed"};
    {
        // One word per argument: one with a blank, quote or backslash in double quotes, its
        // quotes and backslashes escaped, so the log shows where each argument ends.
        std::string all;
        // Logged before the pairs are parsed, so that arguments refused further down can still be
        // seen in the log.
        for (const auto& a : args)
        {
            std::string word = a;
            // An empty argument is quoted as well; otherwise it would vanish between two blanks.
            // An argument a "b is logged as "a \"b".
            if (a.empty() || a.find_first_of(" \t\n\"\\") != std::string::npos)
            {
                word = "\"";
                for (char c : a)
                    word += (c == '"' || c == '\\') ? std::string{'\\', c} : std::string(1, c);
                word += '"';
            }
            all += (all.empty() ? "" : " ") + word;
        }
        Log("args " + all);
    }
    // Kept aside and applied after the loop, so that raw_stream=true wins over a send_... key
    // wherever that stands in the list.
    bool rawStream = false;
    for (size_t i = 1; i < args.size(); ++i)
    {
        const std::string& a = args[i];
        // Only the first '=' separates key and value, because codec options carry their own. A
        // pair ending in '=' has an empty value, which several keys accept.
        const size_t eq = a.find('=');
        if (eq == std::string::npos)
        {
            error = "Invalid key=value pair: " + Quoted(a);
            return false;
        }
        const std::string key = a.substr(0, eq);
        const std::string value = a.substr(eq + 1);
        // An unknown key is no error: it is reported in the log and on stderr, then skipped
        // without looking at its value.
        if (!known.count(key))
        {
            Log("warning Unknown server option: " + key);
            std::fprintf(stderr, "[server] WARN: Unknown server option: %s\n", key.c_str());
            continue;
        }
        // Stays true for known keys without a branch below, so these pass with whatever value they
        // have. Boolean keys cannot fail either, as ParseBool reads any text.
        bool ok = true;
        int unused = 0;
        if (key == "scid")
        {
            int scid = 0;
            // The scid is written in hexadecimal. Since it is read as a signed int, "-1" is
            // possible and stands for none.
            ok = ParseJavaInt(value, scid, error, 16);
            if (ok && scid < -1)
            {
                error = "scid may not be negative (except -1 for 'none'): " + std::to_string(scid);
                ok = false;
            }
            if (ok && scid == -1)
                o.scid.clear();
            else if (ok)
            {
                // Eight hexadecimal digits and the terminating zero.
                char text[9];
                // Pads with zeros to a fixed width, so "1a" is stored as "0000001a" however the
                // client wrote it.
                std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(scid));
                o.scid = text;
            }
        }
        else if (key == "log_level")
        {
            // Accepted in any case and stored in lower case.
            o.logLevel = Lower(value);
            ok = o.logLevel == "verbose" || o.logLevel == "debug" || o.logLevel == "info" ||
                 o.logLevel == "warn" || o.logLevel == "error";
            // Mirrors the message Java gives when a name is not among an enum's constants, with
            // the value in capitals.
            if (!ok)
                error = "No enum constant com.genymobile.scrcpy.util.Ln.Level." + Upper(value);
        }
        else if (key == "max_size")
            ok = ParseJavaInt(value, o.maxSize, error);
        else if (key == "max_fps")
        {
            // The parser's own message is replaced by one that names the option.
            ok = ParseJavaFloat(value, o.maxFps, error);
            if (!ok)
                error = "Invalid float value for max_fps: " + Quoted(value);
        }
        else if (key == "video_bit_rate")
            ok = ParseJavaInt(value, o.videoBitRate, error);
        else if (key == "audio_bit_rate" || key == "lock_video_orientation" || key == "display_id" ||
                 key == "camera_fps")
            ok = ParseJavaInt(value, unused, error);
        else if (key == "crop")
            ok = value.empty() || ParseCrop(value, error);
        else if (key == "video_codec_options" || key == "audio_codec_options")
            ok = ParseCodecOptions(value, error);
        else if (key == "video_source")
            ok = OneOf(value, {"display", "camera"}, "Video source", error);
        else if (key == "audio_source")
            ok = OneOf(value, {"output", "mic", "playback"}, "Audio source", error);
        else if (key == "camera_size")
            ok = value.empty() || ParseCameraSize(value, error);
        else if (key == "camera_facing")
            ok = value.empty() || OneOf(value, {"front", "back", "external"}, "Camera facing", error);
        else if (key == "camera_ar")
            ok = value.empty() || ParseAspectRatio(value, error);
        else if (key == "clipboard_autosync")
            o.clipboardAutosync = ParseBool(value);
        else if (key == "video_codec")
        {
            // The codec is stored even when OneOf refuses it; that has no effect on an accepted
            // run, as the check after the branches then returns false.
            ok = OneOf(value, {"h264", "h265", "av1"}, "Video codec", error);
            o.videoCodec = value;
        }
        else if (key == "audio_codec")
        {
            ok = OneOf(value, {"opus", "aac", "flac", "raw"}, "Audio codec", error);
            o.audioCodec = value;
        }
        else if (key == "video")
            o.video = ParseBool(value);
        else if (key == "audio")
            o.audio = ParseBool(value);
        else if (key == "control")
            o.control = ParseBool(value);
        else if (key == "tunnel_forward")
            o.tunnelForward = ParseBool(value);
        else if (key == "send_device_meta")
            o.sendDeviceMeta = ParseBool(value);
        else if (key == "send_codec_meta")
            o.sendCodecMeta = ParseBool(value);
        else if (key == "send_frame_meta")
            o.sendFrameMeta = ParseBool(value);
        else if (key == "send_dummy_byte")
            o.sendDummyByte = ParseBool(value);
        else if (key == "raw_stream")
            rawStream = ParseBool(value);
        // One check for all branches; the helper or branch that failed has already filled in
        // error.
        if (!ok)
            return false;
    }
    // A raw stream is the bare codec stream: no meta, no frame headers, no dummy byte.
    if (rawStream)
        o.sendDeviceMeta = o.sendCodecMeta = o.sendFrameMeta = o.sendDummyByte = false;
    // Can only be judged after the loop, as each of the three may be switched by any argument, and
    // by default values when none names it.
    if (!o.video && !o.audio && !o.control)
    {
        error = "No video, no audio, no control";
        return false;
    }
    // %g drops needless zeros, so 60 prints as "60" and 59.94 as "59.94".
    char fps[32];
    std::snprintf(fps, sizeof fps, "%g", o.maxFps);
    // Written only when everything was accepted, and after the raw stream rule, so it shows the
    // options in effect. An empty scid is shown as -1, and the switches as 1 or 0.
    Log("options scid=" + (o.scid.empty() ? std::string("-1") : o.scid) + " log_level=" + o.logLevel +
        " max_size=" + std::to_string(o.maxSize) + " max_fps=" + fps + " video=" + std::to_string(o.video) +
        " audio=" + std::to_string(o.audio) + " control=" + std::to_string(o.control) +
        " forward=" + std::to_string(o.tunnelForward) + " device_meta=" + std::to_string(o.sendDeviceMeta) +
        " codec_meta=" + std::to_string(o.sendCodecMeta) + " frame_meta=" + std::to_string(o.sendFrameMeta) +
        " dummy_byte=" + std::to_string(o.sendDummyByte) + " video_bit_rate=" +
        std::to_string(o.videoBitRate) + " clipboard_autosync=" + std::to_string(o.clipboardAutosync));
    return true;
}
} // namespace FakePhone
