/*
 * A three-index grid whose elements sit in one flat block managed by the Array base. The copy
 * constructor, assignment and SetSize all derive the element count through CheckedCount, which
 * hands the dimensions to InvalidGridSize when GridElementCount reports a negative count.
 * Assignment and SetSize reuse the current block when it is large enough, so the capacity may
 * exceed the size. Swap exchanges every storage field, including both ownership flags, so each
 * array goes on releasing whichever block it ends up holding.
 */
#pragma once

// A three-dimensional grid on an Array: element (i, j, k) is
// data[(i * d1 + j) * d2 + k], the last index varying fastest.

#include <cstdint>
#include <utility>

#include "QuorLibrary/Utilities/Array.h"

template <typename T>
class Array3D : public Array<T> {
public:
    Array3D() : m_nDim0(0), m_nDim1(0), m_nDim2(0) {}

    // Allocates exactly the element count, not other's capacity, and copies every element.
    Array3D(const Array3D& other) : Array<T>(), m_nDim0(other.m_nDim0), m_nDim1(other.m_nDim1), m_nDim2(other.m_nDim2) {
        const int n = CheckedCount(m_nDim0, m_nDim1, m_nDim2, "Array3D::Array3D");
        this->m_pData = Array<T>::Allocate(n, this->m_bAllocated);
        this->m_nCapacity = n;
        this->m_nSize = n;
        this->CopyElements(other.m_pData, n);
    }

    // The self check matters: EnsureCapacity without keeping contents may replace the very block
    // that other.m_pData names before CopyElements reads from it.
    Array3D& operator=(const Array3D& other) {
        if (this != &other) {
            // The count is checked before any dimension is written.
            const int n = CheckedCount(other.m_nDim0, other.m_nDim1, other.m_nDim2, "Array3D::operator=");
            m_nDim0 = other.m_nDim0;
            m_nDim1 = other.m_nDim1;
            m_nDim2 = other.m_nDim2;
            this->EnsureCapacity(n, false);
            this->m_nSize = n;
            this->CopyElements(other.m_pData, n);
        }
        return *this;
    }

    // Stores the dimensions; grows without keeping contents when the
    // capacity is short.
    void SetSize(int d0, int d1, int d2) {
        const int n = CheckedCount(d0, d1, d2, "Array3D::SetSize");
        m_nDim0 = d0;
        m_nDim1 = d1;
        m_nDim2 = d2;
        // Old elements are not kept when the block grows; SetSize(2, 3, 4) leaves 24 elements.
        this->EnsureCapacity(n, false);
        this->m_nSize = n;
    }

    // Exchanges storage and dimensions with other, without copying.
    void Swap(Array3D& other) {
        std::swap(this->m_pData, other.m_pData);
        std::swap(this->m_nCapacity, other.m_nCapacity);
        std::swap(this->m_nSize, other.m_nSize);
        std::swap(this->m_bOwns, other.m_bOwns);
        std::swap(this->m_bAllocated, other.m_bAllocated);
        std::swap(m_nDim0, other.m_nDim0);
        std::swap(m_nDim1, other.m_nDim1);
        std::swap(m_nDim2, other.m_nDim2);
    }

    int Dim0() const { return m_nDim0; }
    int Dim1() const { return m_nDim1; }
    int Dim2() const { return m_nDim2; }

    // No bounds check. With dimensions (2, 3, 4), element (1, 2, 3) is at (1*3 + 2)*4 + 3 = 23,
    // the last one.
    T& operator()(int i, int j, int k) { return this->m_pData[(i * m_nDim1 + j) * m_nDim2 + k]; }
    const T& operator()(int i, int j, int k) const { return this->m_pData[(i * m_nDim1 + j) * m_nDim2 + k]; }

private:
    static int CheckedCount(int d0, int d1, int d2, const char* function) {
        const int64_t n = vela_containers::GridElementCount(d0, d1, d2);
        if (n < 0) {
            vela_containers::InvalidGridSize(function, d0, d1, d2);
        }
        return static_cast<int>(n);
    }

    int m_nDim0;
    int m_nDim1;
    int m_nDim2;
};
