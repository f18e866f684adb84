// The layout of the help texts.
#include "host/help_format.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "host/text_layout.h"

namespace host {

namespace {

constexpr std::size_t kNameColumn = 26;  // where descriptions begin

// The width of the help: 80 columns, or fewer where COLUMNS asks for fewer (a
// narrow terminal, or the man page, which indents the help it quotes).
std::size_t HelpColumns() {
    const char* text = std::getenv("COLUMNS");
    if (text == nullptr) return kColumns;
    char* end = nullptr;
    // The whole text must be a positive number: "72" gives 72, while "72x", "0" and an empty
    // string fall back to kColumns.
    long columns = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || columns <= 0) return kColumns;
    // The clamp keeps room for text beside the 26-column names: a COLUMNS of 30 gives 50, and one
    // of 200 gives kColumns.
    return static_cast<std::size_t>(std::clamp<long>(columns, 50, static_cast<long>(kColumns)));
}

std::vector<const CLI::App*> Chain(const CLI::App& command) {
    std::vector<const CLI::App*> chain;
    for (const CLI::App* app = &command; app != nullptr; app = app->get_parent()) {
        // Parents are found after their children, so each goes in at the front; the root ends up
        // first.
        chain.insert(chain.begin(), app);
    }
    return chain;
}

// The type name doubles as the value's name in the help, with VALUE standing in when the option
// has none.
std::string ValueName(const CLI::Option& option) {
    std::string name = option.get_type_name();
    return name.empty() ? "VALUE" : name;
}

// "--keys KEYS" or "--json"; a positional's own name.
std::string OptionName(const CLI::Option& option) {
    // An option that can be given both by position and by flag is shown by its flags. make_help
    // and UsageLine make the same distinction, so the three tests must stay in step.
    if (option.get_positional() && option.nonpositional() == false) return option.get_name(true);
    std::string names;
    // Short names come before long ones, so the names h and help give "-h, --help".
    for (const std::string& s : option.get_snames()) names += (names.empty() ? "-" : ", -") + s;
    for (const std::string& l : option.get_lnames()) names += (names.empty() ? "--" : ", --") + l;
    // A plain flag takes no value, so it gets no value name.
    if (option.get_expected_min() > 0 && option.get_type_size() != 0)
        names += " " + ValueName(option);
    return names;
}

// A name and its description: the description in its column, wrapped, or on
// the next line when the name is too wide.
std::string Entry(const std::string& name, const std::string& description) {
    std::string head = "  " + name;
    std::string indent(kNameColumn, ' ');
    std::string text;
    // At least two spaces must separate name and description. A name of 22 characters makes a head
    // of 24 and just fits the 26 columns; one of 23 puts the description on the next line.
    if (head.size() + 2 > kNameColumn) {
        text = head + "\n" + indent;
    } else {
        text = head + std::string(kNameColumn - head.size(), ' ');
    }
    // Wrap the description within the column.
    std::istringstream words(description);
    // Reading word by word folds line breaks and repeated spaces in the description into single
    // spaces.
    std::string word;
    std::size_t column = kNameColumn;
    bool first = true;
    while (words >> word) {
        // The 1 is the space before the word: at width 80 and column 70, a word of 9 characters
        // fits and one of 10 wraps. The first word of a line is never wrapped, so an overlong one
        // stands alone instead of leaving an empty line.
        if (!first && column + 1 + word.size() > HelpColumns()) {
            text += "\n" + indent;
            column = kNameColumn;
            first = true;
        }
        if (!first) {
            text += " ";
            ++column;
        }
        text += word;
        column += word.size();
        first = false;
    }
    return text + "\n";
}

class Formatter : public CLI::FormatterBase {
  public:
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        std::ostringstream out;
        out << FillProse(app->get_description() + "\n", HelpColumns()) << "\n";
        out << "Usage: " << UsageLine(*app) << "\n";

        std::vector<const CLI::Option*> positionals, options;
        for (const CLI::Option* option : app->get_options()) {
            if (option->get_positional() && !option->nonpositional()) {
                positionals.push_back(option);
            } else {
                options.push_back(option);
            }
        }
        if (!positionals.empty()) {
            out << "\nArguments:\n";
            for (const CLI::Option* p : positionals)
                out << Entry(OptionName(*p), p->get_description());
        }
        // The filter that accepts everything is needed: without a filter, CLI11 returns only the
        // subcommands parsed in this run.
        auto subcommands = app->get_subcommands([](const CLI::App*) { return true; });
        if (!subcommands.empty()) {
            out << "\nCommands:\n";
            for (const CLI::App* sub : subcommands)
                out << Entry(sub->get_name(), sub->get_description());
        }
        out << "\nOptions:\n";
        for (const CLI::Option* o : options) out << Entry(OptionName(*o), o->get_description());
        std::string footer = app->get_footer();
        if (!footer.empty()) out << "\n" << FillProse(footer + "\n", HelpColumns());
        // Entry does not split long words and the usage line is not wrapped where it is built, so
        // the whole page passes through FitColumns at the end.
        return FitColumns(out.str(), HelpColumns());
    }
};

}  // namespace

std::shared_ptr<CLI::FormatterBase> HelpFormatter() { return std::make_shared<Formatter>(); }

std::string CommandPath(const CLI::App& command) {
    std::string path;
    for (const CLI::App* app : Chain(command)) path += (path.empty() ? "" : " ") + app->get_name();
    return path;
}

std::string UsageLine(const CLI::App& command) {
    std::string line;
    std::vector<const CLI::App*> chain = Chain(command);
    for (const CLI::App* app : chain) {
        line += (line.empty() ? "" : " ") + app->get_name();
        for (const CLI::Option* option : app->get_options()) {
            if (!option->get_positional() || option->nonpositional()) continue;
            std::string name = option->get_name(true);
            if (option->get_expected_max() > 1) name += "...";  // it takes several
            line += " " + (option->get_required() ? name : "[" + name + "]");
        }
    }
    bool hasSubcommands = !command.get_subcommands([](const CLI::App*) { return true; }).empty();
    if (hasSubcommands)
        line += command.get_require_subcommand_min() > 0 ? " COMMAND" : " [COMMAND]";
    line += " [OPTIONS]";
    return line;
}

}  // namespace host
