// save_ics: the calendar text the page built, checked for the outer shape of
// a calendar and written to a file the user chooses.
#pragma once

#include <string>
#include <string_view>

#include "app/commands/args.h"
#include "app/commands/context.h"
#include "app/commands/reply.h"

namespace kavro::app {

// Shortest and longest calendar text accepted, in bytes.
inline constexpr std::size_t kMinCalendarBytes = 17;
inline constexpr std::size_t kMaxCalendarBytes = 1048576;

// "BEGIN:VCALENDAR" and CR LF first, "END:VCALENDAR" last (trailing white
// space aside), within the size limits.
bool is_calendar_text(std::string_view content);

CommandReply save_ics_command(AppContext& app, CommandArgs& args);

}  // namespace kavro::app
