// Rights of the signed-in users on the shared document: the parts each role
// may change, kept in the document ("droits", with a default for new
// schools), and the rules no table lifts: accounts and the table itself for
// "Administrateur" only, payments never deleted (only cancelled), teachers'
// grades for their own subjects only, the journal written under one's own
// name. Also takes the password members out of the users' elements.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "document/ops.h"
#include "json/value.h"

namespace document {

// The user behind a request, as the store's document names it.
struct appUser {
    bool accounts = false;  // the document has at least one user
    bool ok = false;        // a signed-in, active user
    std::string id, login, nom, role;
    const json::Value* rec = nullptr;  // the user's element; valid while the store's lock is held
    std::string name() const { return nom.empty() ? login : nom; }
};

constexpr std::string_view roleAdmin = "Administrateur";
constexpr size_t journalKeep = 5000;  // the pages trim the journal to this many entries

// The table for a new school: role -> the top-level members it may change.
json::Value defaultRights();
// Empty when every operation of the batch is within `u`'s rights, else the
// French message naming what was refused. `doc` is the document before the batch.
// `idx`, when given, is an element index valid for `doc` (as for applyOps):
// the look-ups of existing payments and journal lines go through it, and the
// batch may then be applied with it; without one the check builds its own.
std::string checkBatch(const json::Value& doc, const appUser& u, const std::vector<Op>& ops, opIndex* idx = nullptr);
// True when some operation addresses the member `top` of the document.
bool batchTouches(const std::vector<Op>& ops, std::string_view top);

// Password members found in user elements ("salt", "hash", "it").
struct pwPart {
    std::string login, salt, hash;
    int64_t it = 0;
    bool salted = false, hashed = false;
};
using pwMap = std::map<std::string, pwPart>;  // user id -> what was found

// Takes the password members out of a batch (operations that only set one
// are dropped); true when the batch changed.
bool stripBatchPasswords(std::vector<Op>& ops, pwMap& out);
// Takes them out of the document's users; `ops` receives the deletions that
// do the same on the posts' copies. True when some were found.
bool stripDocPasswords(json::Value& doc, pwMap& out, std::vector<Op>& ops);
// The JSON text of a batch.
std::string encodeBatch(const std::vector<Op>& ops);

}  // namespace document
