/*
 * Serves the QR-bill requests. Reading asks the engine for the bills on the given pages and
 * returns just the list of items; adding validates a bill, then runs an edit step and returns the
 * document summary; checking works in this process, with no document or engine. Adding and
 * checking share the size limits and the validator, but a blocking issue makes adding refuse the
 * bill, while checking returns the issues as a successful reply.
 */
#include "app/commands/qrbill_commands.h"

#include "app/client/command_codecs.h"
#include "app/client/limits.h"
#include "app/commands/choices.h"
#include "app/commands/doc_command.h"
#include "app/commands/limits.h"
#include "app/state/edit_step.h"
#include "ipc/json_writer.h"
#include "ipc/record_codec.h"
#include "qrbill/bill.h"

namespace kavro::app {
namespace {

using ipc::EngineError;
using ipc::ErrorCode;

template <class T>
void write_json(std::string& out, const T& value) {
  ipc::JsonWriter w(out);
  ipc::codec::write_value(w, value, ipc::FloatForm::shortest);
}

}  // namespace

CommandReply qrbill_read_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  std::vector<std::uint16_t> pages;
  args.read("pages", [&](ipc::JsonReader& r) { return read_u16_list(r, pages); });
  if (!args.ok()) return args.rejection();
  auto bills = query_document<ipc::resp::QrBills>(app.state, doc, ipc::req::QrRead{pages}, kQrReadSeconds, "QrRead");
  return journaled_reply(app.state, std::move(bills),
                         [](std::string& out, const ipc::resp::QrBills& reply) { write_json(out, reply.items); });
}

CommandReply qrbill_add_command(AppContext& app, CommandArgs& args) {
  const std::uint64_t doc = args.u64("docId");
  ipc::Bill bill;
  args.read("bill", [&](ipc::JsonReader& r) { return read_bill(r, bill); });
  const std::string lang = args.text("lang");
  // An unknown word leaves this empty. It is tested only after args.ok(), so malformed arguments
  // get their own rejection first.
  const std::optional<BillPlace> place = decode_choice<BillPlace>(args.text("place"));
  const std::uint16_t page = args.u16("page");
  if (!args.ok()) return args.rejection();
  // Refused before the document is looked up, and not journaled.
  if (!bill_within_limits(bill) || !place || lang.size() > kMaxQrLangBytes)
    return CommandReply::rejected(EngineError::of(ErrorCode::unsupported));
  // Runs after the size limits, so the validator sees only bills within them. Issues that do not
  // block let the bill through.
  if (qrbill::has_blocking_issue(qrbill::validate_qr_bill(bill)))
    return CommandReply::rejected(EngineError::of(ErrorCode::bad_range));
  auto summary = run_edit_step(
      app.state, doc,
      [&](const std::string& out) {
        // The engine receives the name of the decoded choice, not the page's raw text.
        return ipc::Req(ipc::req::QrAdd{bill, lang, std::string(choice_name(*place)), page, out});
      },
      kQrAddSeconds);
  if (!summary) return CommandReply::rejected(summary.error());
  std::string out;
  write_doc_summary(out, *summary);
  return CommandReply::json(std::move(out));
}

CommandReply qrbill_check_command(AppContext&, CommandArgs& args) {
  ipc::Bill bill;
  args.read("bill", [&](ipc::JsonReader& r) { return read_bill(r, bill); });
  if (!args.ok()) return args.rejection();
  // An oversized bill is a rejection here, unlike validation issues, which are the answer itself.
  if (!bill_within_limits(bill)) return CommandReply::rejected(EngineError::too_large(std::string(kLabelBill)));
  std::string out;
  write_json(out, qrbill::validate_qr_bill(bill));
  return CommandReply::json(std::move(out));
}

}  // namespace kavro::app
