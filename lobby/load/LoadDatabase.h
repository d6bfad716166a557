#pragma once

// A PostgreSQL database of the load run's own, made on the server a
// connection string names and dropped when the run ends, so runs never see
// each other's accounts.

#include <string>

namespace vv::lobby {

class LoadDatabase {
 public:
  explicit LoadDatabase(std::string baseConninfo);
  ~LoadDatabase();
  LoadDatabase(const LoadDatabase&) = delete;
  LoadDatabase& operator=(const LoadDatabase&) = delete;

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  // The base string with this database's name (a later keyword wins).
  std::string Conninfo() const { return base_ + " dbname=" + name_; }

 private:
  bool Admin(const std::string& sql);

  std::string base_;
  std::string name_;
  std::string error_;
  bool ok_ = false;
};

}  // namespace vv::lobby
