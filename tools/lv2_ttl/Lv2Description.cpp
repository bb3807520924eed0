// qvr-lv2-ttl: corrects, in place, the plug-in description (dsp.ttl) that JUCE 7's LV2 helper
// writes at build time.
//  - JUCE puts a discrete parameter's scale points at normalised positions (0, 0.5, 1) while the
//    range, the default and the values the plug-in takes in patch:Set are real ones (0, 1, 2). The
//    points move to the values that select them; such a parameter with whole values becomes
//    lv2:integer and lv2:enumeration, and lv2:toggled when it is a 0/1 switch. Its rdfs:range,
//    atom:Float in JUCE's text, becomes atom:Int, or atom:Bool for a 0/1 switch: some hosts
//    (Ardour) read a parameter's kind from its range alone and show a switch as a slider otherwise.
//  - Plug-in classes and parameter units, which JUCE cannot express, are added.
//  - The maker's e-mail address becomes a mailto: URI (JUCE writes it as a relative one, which
//    hosts show as a file path).
// A parameter that already says lv2:integer is taken as corrected, so a second run changes nothing.
//
//   qvr-lv2-ttl DSP_TTL [--class CLASS]... [--unit LABEL=UNIT]...
//
// CLASS and UNIT are URIs or CURIEs with the file's prefixes (lv2:DistortionPlugin, units:coef).

#include <serd/serd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Works in two readings of one file through the same Reader. describe() collects the facts by node
// name, plan() compares them with the command line and fills a Changes without touching the file,
// and rewrite() reads again and passes the statements to a serd writer, swapping or adding some on
// the way. Changes are found again by node name, so both readings must name a node, blank ones
// included, alike. The first reading also declares the prefixes that main needs to expand its
// options, so it has to come before they are parsed.
const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#", rdfs = "http://www.w3.org/2000/01/rdf-schema#",
                  lv2 = "http://lv2plug.in/ns/lv2core#", units = "http://lv2plug.in/ns/extensions/units#",
                  xsd = "http://www.w3.org/2001/XMLSchema#", atom = "http://lv2plug.in/ns/ext/atom#";
// Built from the strings above, which works because globals in one source file are initialised in
// the order they are defined.
const std::string rdfType = rdf + "type", rdfValue = rdf + "value", rdfsLabel = rdfs + "label",
                  rdfsRange = rdfs + "range", lv2Plugin = lv2 + "Plugin", lv2Parameter = lv2 + "Parameter",
                  lv2Minimum = lv2 + "minimum", lv2Maximum = lv2 + "maximum", lv2ScalePoint = lv2 + "scalePoint",
                  lv2PortProperty = lv2 + "portProperty", unitsUnit = units + "unit",
                  foafMbox = "http://xmlns.com/foaf/0.1/mbox";

struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// The subject is not stored here: it is the key under which Changes::additions keeps the
// statement.
struct Statement
{
    std::string predicate, object;
};

/** What the first reading finds, each node named by its full URI, "_:" and its blank id, or its text. */
struct Description
{
    // Sets, because a subject can have several types and port properties, and plan() asks whether
    // one of them is there.
    std::map<std::string, std::set<std::string>> types, properties;
    std::map<std::string, std::string> labels, units;
    // minimum and maximum are keyed by the parameter, values by the scale point's own node.
    std::map<std::string, double> minimum, maximum, values;
    // Parameter to the names of its scale point nodes, which are the keys into values.
    std::map<std::string, std::vector<std::string>> scalePoints;
    std::set<std::string> bareMailboxes; // as written, without a scheme
};

/** The corrections: new scale point values, new ranges, and statements to add to a subject. */
struct Changes
{
    // values is keyed by scale point node, ranges by parameter.
    std::map<std::string, std::string> values, ranges;
    std::map<std::string, std::vector<Statement>> additions;
    std::set<std::string> mailboxes;

    // When this holds, main leaves the file as it is.
    bool empty() const { return values.empty() && ranges.empty() && additions.empty() && mailboxes.empty(); }
};

// Nine significant digits without trailing zeros, so 2.0 gives "2", 0.5 gives "0.5" and 1e9 gives
// "1e+09". rewrite() chooses the literal's datatype from this form.
std::string numberText (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

// Owns the file's URI node and the prefix environment. The prefixes met by read() stay in the
// environment afterwards, so name() can resolve CURIEs during a reading and expand() after it.
class Reader
{
public:
    explicit Reader (const std::string& path)
        : fileUri (serd_node_new_file_uri (reinterpret_cast<const uint8_t*> (path.c_str()), nullptr, nullptr, true)),
          env (serd_env_new (&fileUri))
    {
    }

    ~Reader()
    {
        serd_env_free (env);
        serd_node_free (&fileUri);
    }

    // A copy would free the same environment and node a second time.
    Reader (const Reader&) = delete;
    Reader& operator= (const Reader&) = delete;

    std::string name (const SerdNode* node) const
    {
        // The "_:" keeps a blank id from being taken for a URI or a literal with the same text.
        if (node->type == SERD_BLANK)
            return "_:" + text (node);
        if (node->type != SERD_URI && node->type != SERD_CURIE)
            return text (node);
        // Expansion gives a new node that must be freed here. Its buffer is null when the prefix
        // is unknown, and then the name stays as written.
        SerdNode expanded = serd_env_expand_node (env, node);
        const std::string uri = expanded.buf != nullptr ? text (&expanded) : text (node);
        serd_node_free (&expanded);
        return uri;
    }

    /** A full URI, or a CURIE with a prefix the file declares. */
    std::string expand (const std::string& uriOrCurie) const
    {
        // Everything is tried as a CURIE first. In a full URI "http" counts as the prefix, and as
        // long as the file declares no such prefix the expansion fails and the text is kept.
        const SerdNode node = serd_node_from_string (SERD_CURIE, reinterpret_cast<const uint8_t*> (uriOrCurie.c_str()));
        SerdNode expanded = serd_env_expand_node (env, &node);
        const std::string uri = expanded.buf != nullptr ? text (&expanded) : uriOrCurie;
        serd_node_free (&expanded);
        // A CURIE with an undeclared prefix comes through unexpanded, such as "units:coef" without
        // units, and is caught here. URIs without "://" are refused too.
        if (uri.find ("://") == std::string::npos)
            throw Failure ("'" + uriOrCurie + "' is neither a URI nor a CURIE with one of the file's prefixes");
        return uri;
    }

    /** Reads the file, passing each statement, prefix and anonymous node's end to the callbacks. */
    template <typename OnStatement, typename OnPrefix, typename OnEnd>
    void read (const std::string& path, OnStatement onStatement, OnPrefix onPrefix, OnEnd onEnd)
    {
        // serd takes plain function pointers and one handle, so the sinks below capture nothing
        // and reach the callbacks through this struct. It lives on the stack and is valid just for
        // this call.
        struct Sinks
        {
            Reader& reader;
            OnStatement& statement;
            OnPrefix& prefix;
            OnEnd& end;
        } sinks{*this, onStatement, onPrefix, onEnd};

        const auto prefixSink = [] (void* handle, const SerdNode* prefixName, const SerdNode* uri)
        {
            auto& s = *static_cast<Sinks*> (handle);
            // Declared before the callback runs, so that the statements after it can be expanded.
            serd_env_set_prefix (s.reader.env, prefixName, uri);
            s.prefix (prefixName, uri);
            return SERD_SUCCESS;
        };
        const auto statementSink = [] (void* handle, SerdStatementFlags flags, const SerdNode*, const SerdNode* subject,
                                       const SerdNode* predicate, const SerdNode* object, const SerdNode* datatype,
                                       const SerdNode* language)
        {
            static_cast<Sinks*> (handle)->statement (flags, subject, predicate, object, datatype, language);
            return SERD_SUCCESS;
        };
        const auto endSink = [] (void* handle, const SerdNode* node)
        {
            static_cast<Sinks*> (handle)->end (node);
            return SERD_SUCCESS;
        };

        SerdReader* reader =
            serd_reader_new (SERD_TURTLE, &sinks, nullptr, nullptr, prefixSink, statementSink, endSink);
        const auto status = serd_reader_read_file (reader, reinterpret_cast<const uint8_t*> (path.c_str()));
        // Freed before the status is checked, so the throw does not leak the reader.
        serd_reader_free (reader);
        if (status != SERD_SUCCESS)
            throw Failure ("cannot read " + path + ": " + text (serd_strerror (status)));
    }

    // Must stay declared before env, whose constructor call takes this node as its base URI.
    SerdNode fileUri;
    SerdEnv* env;

private:
    static std::string text (const SerdNode* node) { return reinterpret_cast<const char*> (node->buf); }
    static std::string text (const uint8_t* characters) { return reinterpret_cast<const char*> (characters); }
};

// Gathers facts in whatever order the file gives them and judges nothing. Where a subject repeats
// a single-valued predicate, the last one wins.
Description describe (Reader& reader, const std::string& path)
{
    Description d;
    reader.read (
        path,
        [&] (SerdStatementFlags, const SerdNode* subjectNode, const SerdNode* predicateNode, const SerdNode* objectNode,
             const SerdNode*, const SerdNode*)
        {
            const auto subject = reader.name (subjectNode), predicate = reader.name (predicateNode),
                       object = reader.name (objectNode);
            if (predicate == rdfType)
                d.types[subject].insert (object);
            else if (predicate == rdfsLabel)
                d.labels[subject] = object;
            else if (predicate == unitsUnit)
                d.units[subject] = object;
            else if (predicate == lv2PortProperty)
                d.properties[subject].insert (object);
            else if (predicate == lv2ScalePoint)
                d.scalePoints[subject].push_back (object);
            else if (predicate == foafMbox && objectNode->type == SERD_URI)
            {
                // Uses the text as written, because name() would resolve a relative URI against
                // the file's own and hide that it has no scheme.
                const std::string written = reinterpret_cast<const char*> (objectNode->buf);
                if (written.find (':') == std::string::npos)
                    d.bareMailboxes.insert (written);
            }
            else if (predicate == lv2Minimum || predicate == lv2Maximum || predicate == rdfValue)
                (predicate == lv2Minimum   ? d.minimum
                 : predicate == lv2Maximum ? d.maximum
                                           : d.values)[subject] = std::strtod (object.c_str(), nullptr);
        },
        [] (const SerdNode*, const SerdNode*) {}, [] (const SerdNode*) {});
    return d;
}

// Decides every change before anything is written, so a Failure thrown here leaves the file
// untouched.
Changes plan (const Description& d, const std::vector<std::string>& classes,
              const std::map<std::string, std::string>& unitsByLabel)
{
    Changes changes;
    changes.mailboxes = d.bareMailboxes;
    for (const auto& [subject, types] : d.types)
    {
        // Classes the plug-in already has are skipped, so a repeated run does not add them again.
        if (types.count (lv2Plugin) != 0)
            for (const auto& pluginClass : classes)
                if (types.count (pluginClass) == 0)
                    changes.additions[subject].push_back ({rdfType, pluginClass});
        if (types.count (lv2Parameter) == 0)
            continue;

        const auto label = d.labels.count (subject) != 0 ? d.labels.at (subject) : std::string();
        // Units are matched by label, so parameters sharing a label all get the unit. A unit
        // already in the file is kept, even if it differs.
        if (unitsByLabel.count (label) != 0 && d.units.count (subject) == 0)
            changes.additions[subject].push_back ({unitsUnit, unitsByLabel.at (label)});

        const auto properties = d.properties.count (subject) != 0 ? d.properties.at (subject) : std::set<std::string>();
        // Comes after the class and unit steps, so those still reach a parameter that is already
        // integer, has no scale points or lacks a bound.
        if (d.scalePoints.count (subject) == 0 || properties.count (lv2 + "integer") != 0 ||
            d.minimum.count (subject) == 0 || d.maximum.count (subject) == 0)
            continue;

        const double minimum = d.minimum.at (subject), maximum = d.maximum.at (subject);
        bool whole = minimum == std::round (minimum) && maximum == std::round (maximum);
        for (const auto& point : d.scalePoints.at (subject))
        {
            if (d.values.count (point) == 0)
                throw Failure ("a scale point of " + subject + " has no rdf:value");
            // Maps the normalised position onto the range: with minimum 0 and maximum 2, the
            // points 0, 0.5 and 1 become 0, 1 and 2.
            const double value = minimum + d.values.at (point) * (maximum - minimum);
            changes.values[point] = numberText (value);
            whole = whole && value == std::round (value);
        }
        // One fractional bound or point is enough to keep the parameter's range and properties as
        // they are, but its points still move.
        if (!whole)
            continue;
        const bool toggle = minimum == 0.0 && maximum == 1.0;
        changes.ranges[subject] = atom + (toggle ? "Bool" : "Int");
        // "integer" is known to be absent from the check further up. "toggled" is added just for
        // the 0 to 1 case, so a range of 0 to 2 gets the first two.
        for (const auto* property : {"integer", "enumeration", "toggled"})
            if (properties.count (lv2 + property) == 0 && (toggle || std::string (property) != "toggled"))
                changes.additions[subject].push_back ({lv2PortProperty, lv2 + property});
    }
    return changes;
}

/** Reads the file again into a Turtle writer, with the changes made on the way. */
std::string rewrite (Reader& reader, const std::string& path, Changes changes)
{
    // Filled by the sink below, which returns the full length because serd takes that as the
    // number of bytes written.
    std::string output;
    const auto sink = [] (const void* characters, size_t length, void* stream)
    {
        static_cast<std::string*> (stream)->append (static_cast<const char*> (characters), length);
        return length;
    };
    // The writer gets an environment of its own, filled by the prefix callback at the end of the
    // reading. The curied style shortens the full URIs added here with those prefixes.
    SerdEnv* writerEnv = serd_env_new (&reader.fileUri);
    SerdWriter* writer = serd_writer_new (SERD_TURTLE, SerdStyle (SERD_STYLE_ABBREVIATED | SERD_STYLE_CURIED),
                                          writerEnv, nullptr, sink, &output);

    // serd_node_from_string does not copy: the node points into the string. Each string passed
    // must therefore outlive its node, which is why the addresses, numbers and datatype URIs are
    // held in named variables.
    const auto uriNode = [] (const std::string& uri)
    { return serd_node_from_string (SERD_URI, reinterpret_cast<const uint8_t*> (uri.c_str())); };
    const std::string integer = xsd + "integer", decimal = xsd + "decimal", real = xsd + "double";
    const auto integerType = uriNode (integer), decimalType = uriNode (decimal), doubleType = uriNode (real);

    reader.read (
        path,
        [&] (SerdStatementFlags flags, const SerdNode* subject, const SerdNode* predicate, const SerdNode* object,
             const SerdNode* datatype, const SerdNode* language)
        {
            const auto subjectName = reader.name (subject);
            const auto newValue = changes.values.find (subjectName);
            const auto newRange = changes.ranges.find (subjectName);
            // The raw text, to match the form in which describe() stored the mailboxes.
            const auto objectText = std::string (reinterpret_cast<const char*> (object->buf));
            if (reader.name (predicate) == foafMbox && changes.mailboxes.count (objectText) != 0)
            {
                const auto address = "mailto:" + objectText;
                const auto mailto = uriNode (address);
                // The original flags are passed on with each replacement, so brackets open and
                // continue as in the source.
                serd_writer_write_statement (writer, flags, nullptr, subject, predicate, &mailto, nullptr, nullptr);
            }
            else if (newValue != changes.values.end() && reader.name (predicate) == rdfValue)
            {
                const auto& number = newValue->second;
                const auto value =
                    serd_node_from_string (SERD_LITERAL, reinterpret_cast<const uint8_t*> (number.c_str()));
                // An exponent makes "1e+09" a double, and the "n" does the same for "inf" and
                // "nan". "0.5" becomes a decimal and "2" an integer.
                const auto* type = number.find_first_of ("eEn") != std::string::npos ? &doubleType
                                   : number.find ('.') != std::string::npos          ? &decimalType
                                                                                     : &integerType;
                serd_writer_write_statement (writer, flags, nullptr, subject, predicate, &value, type, nullptr);
            }
            else if (newRange != changes.ranges.end() && reader.name (predicate) == rdfsRange)
            {
                const auto range = uriNode (newRange->second);
                serd_writer_write_statement (writer, flags, nullptr, subject, predicate, &range, nullptr, nullptr);
            }
            else
                serd_writer_write_statement (writer, flags, nullptr, subject, predicate, object, datatype, language);

            // Added statements follow the subject's first plain statement, outside any brackets.
            const auto added = changes.additions.find (subjectName);
            // Non-zero flags mark statements that open or continue a bracketed node or list. The
            // additions then wait for a later statement of the same subject.
            if (added == changes.additions.end() || flags != 0)
                return;
            for (const auto& statement : added->second)
            {
                const auto p = uriNode (statement.predicate), o = uriNode (statement.object);
                serd_writer_write_statement (writer, 0, nullptr, subject, &p, &o, nullptr, nullptr);
            }
            // Makes sure the additions are written once. It must follow the loop, whose nodes
            // point into the erased strings, and it is the reason changes is taken by value.
            changes.additions.erase (added);
        },
        [&] (const SerdNode* prefixName, const SerdNode* uri) { serd_writer_set_prefix (writer, prefixName, uri); },
        [&] (const SerdNode* node) { serd_writer_end_anon (writer, node); });

    // Finishing ends the last open statement. The environment is freed after the writer that uses
    // it.
    serd_writer_finish (writer);
    serd_writer_free (writer);
    serd_env_free (writerEnv);
    return output;
}

} // namespace

// Returns 0 when the file was corrected or needed nothing, and 1 with a message on any failure.
int main (int argc, char* argv[])
{
    try
    {
        // Options come in pairs after the program name and the path, so a valid argc is even: 2
        // with no options, 4 with one.
        if (argc < 2 || argc % 2 != 0)
            throw Failure ("usage: qvr-lv2-ttl DSP_TTL [--class CLASS]... [--unit LABEL=UNIT]...");
        const std::string path = argv[1];
        Reader reader (path);
        const auto description = describe (reader, path);

        std::vector<std::string> classes;
        std::map<std::string, std::string> unitsByLabel;
        for (int i = 2; i < argc; i += 2)
        {
            const std::string option = argv[i], value = argv[i + 1];
            // Splits at the last "=", so a label may contain one: "A=B=units:coef" gives the label
            // "A=B".
            const auto equals = value.rfind ('=');
            if (option == "--class")
                classes.push_back (reader.expand (value));
            else if (option == "--unit" && equals != std::string::npos)
                unitsByLabel[value.substr (0, equals)] = reader.expand (value.substr (equals + 1));
            else
                throw Failure ("unknown option " + option + " " + value);
        }

        const auto changes = plan (description, classes, unitsByLabel);
        // A label that fits no parameter is an error, which catches a misspelt option before
        // anything is written. Labels on other nodes, such as scale points, do not count.
        for (const auto& [label, unit] : unitsByLabel)
        {
            bool found = false;
            for (const auto& [subject, name] : description.labels)
                found = found || (name == label && description.types.count (subject) != 0 &&
                                  description.types.at (subject).count (lv2Parameter) != 0);
            if (!found)
                throw Failure ("no parameter labelled '" + label + "' in " + path);
        }
        if (changes.empty())
            return 0;

        // The whole result is in memory before the temporary file is opened, so a failed second
        // reading creates no file.
        const auto text = rewrite (reader, path, changes);
        const auto temporary = path + ".new";
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before it is renamed. Binary mode keeps line ends as the writer made them.
        std::ofstream (temporary, std::ios::binary) << text;
        // The temporary file sits beside the original, so the rename replaces it within one
        // folder.
        std::filesystem::rename (temporary, path);
        return 0;
    }
    catch (const std::exception& failure)
    {
        std::cerr << "qvr-lv2-ttl: " << failure.what() << "\n";
        return 1;
    }
}
