#pragma once
// The one road by which what a customer owes changes: every charge (an invoice, a counter sale
// on credit, a balance brought from before this system) and every credit (a payment on an
// invoice, the part of an account payment that no invoice took, a return, a void) posts one
// signed entry through LedgerService. A balance is the sum of its customer's entries and is
// read from nowhere else, so a new kind of money document only has to post its entry.
#include <optional>
#include <string>

#include "common/sqlite_db.h"

namespace zelnar::backend {

// The kinds of entry; each source document posts at most one entry of its kind.
namespace ledger_kind {
inline constexpr const char* kOpeningBalance = "opening_balance";
inline constexpr const char* kInvoice = "invoice";
inline constexpr const char* kCreditSale = "credit_sale";
inline constexpr const char* kPayment = "payment";                 // on one invoice
inline constexpr const char* kAccountPayment = "account_payment";  // its unallocated part
inline constexpr const char* kReturn = "return";                   // goods back on a charge
inline constexpr const char* kVoid = "void";                       // a posted entry undone
}  // namespace ledger_kind

struct LedgerEntry {
  std::string pharmacy_id;
  std::string customer_id;
  std::string kind;       // one of ledger_kind
  std::string source_id;  // the document that posts it
  double amount = 0;      // positive raises what the customer owes, negative lowers it
  std::string reference;  // what the customer's statement shows (an invoice number, a method)
  std::string at;         // time text of the document
};

class LedgerService {
 public:
  // Prepares its statements once; the caller owns the transaction, so an entry stands or
  // falls with the write that posts it.
  explicit LedgerService(db::Connection& conn);

  // Throws ApiError 409 when the source has already posted an entry of this kind.
  void post(const LedgerEntry& entry);
  // Posts the exact opposite of the entry `kind`/`source_id` posted, as a "void" of that
  // source. Throws ApiError 404 when there is no such entry and 409 when it is already void.
  void post_void(const std::string& kind, const std::string& source_id, const std::string& at);
  // What the customer owes: the sum of its entries.
  double balance(const std::string& customer_id);

 private:
  db::Statement insert_;
  db::Statement find_;
  db::Statement sum_;
  db::Connection& conn_;
};

// The ledger's table and the per-customer balances read from it. A data folder made before
// the ledger existed gets its entries from the money tables once, when the table is made.
void create_ledger_schema(db::Connection& conn);

}  // namespace zelnar::backend
