// Image-paged operations (AlgImagePaging), 64-bit device descriptions (Alg64) and their
// combination with the flash operations (FlashAlg64), the base of the NAND algorithm. The full
// FlashAlg64 object begins with its AlgImagePaging part, then the FlashAlg part (the interface the
// host holds), then the Alg64 part.
#pragma once

#include <cstdint>

#include "include/AlgorithmTypes.h"
#include "include/DevRecords.h"
#include "include/FlashAlg.h"
#include "include/ImagePageInfo.h"

class AlgImagePaging : public AlgorithmTypes {
 public:
  virtual ~AlgImagePaging() = default;                // slot 1
  virtual uint32_t Program(ImagePageInfo& info) = 0;  // slot 2
  virtual uint32_t Verify(ImagePageInfo& info) = 0;   // slot 3
  virtual uint32_t VerifySecProt() = 0;               // slot 4
  virtual uint32_t Read(ImagePageInfo& info) = 0;     // slot 5
  // Image paging is the one capability of this interface; *out (when given) is set to null.
  virtual bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {  // slot 6
    if (out != nullptr) *out = nullptr;
    return query == ALG_SUPPORT_IMAGE_PAGING;
  }
};

class Alg64 {
 public:
  Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64)
      : m_DevSectorGroups_p(groups), m_DevParms64_p(parms64) {}
  virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_DevSectorGroups_p; }  // slot 1
  virtual DEVPARMS_64* GetDevParms64() { return m_DevParms64_p; }                // slot 2
  virtual ~Alg64() = default;                                                    // slot 3

 protected:
  DEVSECTORGROUPS* m_DevSectorGroups_p;
  DEVPARMS_64* m_DevParms64_p;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
 public:
  FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups = nullptr,
             DEVPARMS_64* parms64 = nullptr)
      : FlashAlg(parms, pins, sectors, ALGO_TYPE_FLASH64), Alg64(groups, parms64) {}
  ~FlashAlg64() override;

  // The parameterless forms stay those of FlashAlg.
  using FlashAlg::Program;
  using FlashAlg::Read;
  using FlashAlg::Verify;

  // AlgImagePaging table.
  uint32_t Program(ImagePageInfo&) override { NotSupported(__LINE__, kFile); }  // slot 2
  uint32_t Verify(ImagePageInfo&) override { NotSupported(__LINE__, kFile); }   // slot 3
  uint32_t VerifySecProt() override { NotSupported(__LINE__, kFile); }          // slot 4
  uint32_t Read(ImagePageInfo&) override { NotSupported(__LINE__, kFile); }     // slot 5
  virtual uint32_t ReadSecProt() { NotSupported(__LINE__, kFile); }             // slot 7

  // FlashAlg table.
  uint32_t PowerUp() override { NotSupported(__LINE__, kFile); }              // slot 7
  uint32_t PowerDown() override { NotSupported(__LINE__, kFile); }            // slot 8
  uint32_t IDCheck() override { NotSupported(__LINE__, kFile); }              // slot 9
  uint32_t BlankCheck() override { NotSupported(__LINE__, kFile); }           // slot 10
  uint32_t Erase() override { NotSupported(__LINE__, kFile); }                // slot 11
  uint32_t Protect() override { NotSupported(__LINE__, kFile); }              // slot 13
  uint32_t Function1(void*, int) override { NotSupported(__LINE__, kFile); }  // slot 18
  uint32_t Function2(void*, int) override { NotSupported(__LINE__, kFile); }  // slot 19
  uint32_t Function3(void*, int) override { NotSupported(__LINE__, kFile); }  // slot 20
  uint32_t Op1(void*, int) override { NotSupported(__LINE__, kFile); }        // slot 21
  uint32_t Op2(void*, int) override { NotSupported(__LINE__, kFile); }        // slot 22
  uint32_t Op3(void*, int) override { NotSupported(__LINE__, kFile); }        // slot 23
  uint32_t EraseBlock(int) override { NotSupported(__LINE__, kFile); }        // slot 24
  uint32_t ProgramBlock(int) override { NotSupported(__LINE__, kFile); }      // slot 25
  uint32_t ProtectBlock(int) override { NotSupported(__LINE__, kFile); }      // slot 26

  // The file name the defaults of this file pass with error 33.
  static constexpr const char* kFile = "include/FlashAlg64";
};
