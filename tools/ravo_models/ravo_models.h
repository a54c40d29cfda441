#pragma once
// The developer command ravo-models: the real model library against any
// catalogue file, in a support folder of one's choosing.
//
//   ravo-models [options] list | check | install ITEM... | remove ITEM...
//     --catalogue FILE        the catalogue (default: model_catalogue.json among the resources)
//     --home DIR              the support folder (default: the program's)
//     --allow-loopback-http   a test setting: plain http to this machine
//     --trust FILE            a test setting: certificate authorities (PEM) to trust

#include <iosfwd>
#include <string>
#include <vector>

namespace ravo {

// Returns the exit status: 0 when every asked install or removal ended as asked, 1 otherwise, 2 for usage errors.
int runModelsCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace ravo
