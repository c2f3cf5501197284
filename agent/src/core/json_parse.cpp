#include "core/json_parse.hpp"

#include <boost/json.hpp>
#include <boost/json/src.hpp>

#include "core/json_reader.hpp"

namespace quorbit {
namespace {

Json convert(const boost::json::value& value) {
    switch (value.kind()) {
        case boost::json::kind::null: return nullptr;
        case boost::json::kind::bool_: return value.get_bool();
        case boost::json::kind::int64: return value.get_int64();
        case boost::json::kind::uint64: return static_cast<double>(value.get_uint64());
        case boost::json::kind::double_: return value.get_double();
        case boost::json::kind::string: return std::string(value.get_string());
        case boost::json::kind::array: {
            JsonList list;
            for (const auto& item : value.get_array()) list.push_back(convert(item));
            return list;
        }
        case boost::json::kind::object: {
            JsonMap map;
            for (const auto& member : value.get_object()) map[std::string(member.key())] = convert(member.value());
            return map;
        }
    }
    return nullptr;
}

}  // namespace

Result<Json> parseJson(std::string_view text) {
    boost::system::error_code error;
    boost::json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    auto value = boost::json::parse(text, error, {}, options);
    if (error) return fail("invalid JSON: {}", error.message());
    return convert(value);
}

}  // namespace quorbit
