#pragma once
// The character tree: two-class linear SVM nodes over the glyph feature vector.
// Inner nodes split groups of classes; each leaf splits one class code from "*"
// (none of the classes). Reads a feature CVector; emits a class code.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CSvmModelSet;
class CVector;
struct SvmNodeModel;

// One node of the fixed tree shape. Inner nodes name their children (labels are the
// children's names); leaves carry their class code on one side and "*" on the other.
struct SvmNodeShape {
    const char* name;
    const char* left;
    const char* right;
    int32_t leftId;
    int32_t rightId;
    bool leaf;
};

std::span<const SvmNodeShape> SvmTreeShape();

class CSVM {
public:
    // Builds the node called name ("66", "_A", ...) and, below it, its subtree,
    // each node bound to its model; throws CModelDataError when a model is
    // missing or does not carry the node's two ids.
    // The nodes read the models in place: models must outlive the tree.
    CSVM(std::string_view name, const CSvmModelSet& models);
    CSVM(std::string_view name, CSvmModelSet&& models) = delete;
    virtual ~CSVM();
    CSVM(const CSVM&) = delete;
    CSVM& operator=(const CSVM&) = delete;

    // Linear kernel of 183 features with support vector k.
    double Kernel(const double* features, int32_t k) const;
    // Decision value: positive picks the model's first label.
    double Decide(const double* features);
    int32_t Predict(const double* features);
    int32_t PredictVector(const CVector& features);
    // Walks to a leaf; with rejection on a winning "*" side answers "*" and the leaf's code.
    std::string Classify(const CVector& features, bool reject);

    const std::string& GetName() const { return m_name; }
    const CSVM* GetLeftChild() const { return m_left.get(); }
    const CSVM* GetRightChild() const { return m_right.get(); }
    const std::string& GetLeftLabel() const { return m_leftLabel; }
    const std::string& GetRightLabel() const { return m_rightLabel; }
    int32_t GetLeftId() const { return m_leftId; }
    int32_t GetRightId() const { return m_rightId; }

private:
    std::string m_name;
    std::unique_ptr<CSVM> m_left;
    std::unique_ptr<CSVM> m_right;
    std::string m_leftLabel;
    std::string m_rightLabel;
    int32_t m_leftId = 0;
    int32_t m_rightId = 0;
    const double* m_coefficients = nullptr;
    const double* m_supportVectors = nullptr;
    const double* m_offset = nullptr;
    std::vector<double> m_kernel;
    const int32_t* m_counts = nullptr;
    const int32_t* m_labels = nullptr;
    int32_t m_l = 0;
};

// The root; constructing it builds the whole tree of 133 nodes.
class CSVM66 : public CSVM {
public:
    explicit CSVM66(const CSvmModelSet& models) : CSVM("66", models) {}
    explicit CSVM66(CSvmModelSet&& models) = delete;
};
